/*
 * Checks LanguageManager and fill_placeholder against small JSON files written into a temporary
 * folder, then checks that the shipped texts, the listed keys, the interface sources and the
 * compiled-in copy agree. Slots ending in _data fill a table, and Qt Test runs the slot of the
 * same name once for each row. The tests share the folder and the program_keys list, which none of
 * them changes. All but the last build managers of their own, because instance_lifecycle needs a
 * process where the shared instance has not been set yet.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "i18n/language_manager.h"

using namespace corvane;
using json = nlohmann::ordered_json;

namespace {

// An existing file of that name is overwritten, so the rows of a table can reuse one name. The
// QFile closes on return, so the content is on disk before the caller loads it. If the file cannot
// be opened the path is returned all the same, and the caller's load shows the failure.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

// Walks the tree depth first and joins the names with dots: {"tabs": {"spot": "Spot"}} adds
// "tabs.spot". Anything that is not an object counts as a leaf, numbers and arrays included, and
// an empty group adds nothing.
void collect_keys(const json& group, const std::string& prefix, QStringList& out)
{
    for (auto it = group.begin(); it != group.end(); ++it) {
        const std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        if (it->is_object())
            collect_keys(*it, key, out);
        else
            out << QString::fromStdString(key);
    }
}

// Every key the program looks up.
const char* const program_key_texts[] = {
    "buttons.buy",
    "buttons.buy_all",
    "buttons.cancel_all",
    "buttons.cancel_last",
    "buttons.close_long",
    "buttons.close_short",
    "buttons.connect",
    "buttons.disconnect",
    "buttons.execute_bracket",
    "buttons.favorites",
    "buttons.hedge",
    "buttons.long_buy",
    "buttons.pin",
    "buttons.sell",
    "buttons.sell_all",
    "buttons.settings",
    "buttons.short_sell",
    "dialogs.favorites.add_instrument",
    "dialogs.favorites.add_title",
    "dialogs.favorites.confirm",
    "dialogs.favorites.empty_message",
    "dialogs.favorites.manage_title",
    "dialogs.favorites.save_changes",
    "dialogs.favorites.title",
    "dialogs.leverage_title",
    "dialogs.settings.api_config",
    "dialogs.settings.api_key",
    "dialogs.settings.api_key_placeholder",
    "dialogs.settings.cancel",
    "dialogs.settings.passphrase",
    "dialogs.settings.passphrase_placeholder",
    "dialogs.settings.save",
    "dialogs.settings.secret_key",
    "dialogs.settings.secret_key_placeholder",
    "dialogs.settings.security_tip",
    "dialogs.settings.simulated_mode",
    "dialogs.settings.title",
    "dialogs.settings.warning_message",
    "dialogs.settings.warning_title",
    "labels.asymmetric",
    "labels.available",
    "labels.available_balance",
    "labels.bracket_strategy",
    "labels.btc_available",
    "labels.buy_amount",
    "labels.contract_unit",
    "labels.hedge_long",
    "labels.hedge_short",
    "labels.high_label",
    "labels.high_price",
    "labels.instrument",
    "labels.lever_long",
    "labels.lever_short",
    "labels.leverage",
    "labels.live",
    "labels.low_label",
    "labels.low_price",
    "labels.lower_track",
    "labels.manual",
    "labels.mode",
    "labels.not_connected",
    "labels.ratio",
    "labels.sell_quantity",
    "labels.separator",
    "labels.simulated",
    "labels.size",
    "labels.status_indicator",
    "labels.symmetric",
    "labels.upper_track",
    "labels.usdt_available",
    "messages.connection_failed",
    "messages.connection_required",
    "messages.error",
    "messages.failure",
    "messages.input_error",
    "messages.integer_required",
    "messages.leverage_range",
    "messages.order_failed",
    "messages.unknown_error",
    "messages.warning",
    "status.connected",
    "status.connecting",
    "status.cross_margin",
    "status.isolated_margin",
    "status.leverage_both",
    "status.leverage_none",
    "status.leverage_single",
    "status.min_trade_unit",
    "status.percent_symbol",
    "status.spot_mode",
    "status.spot_mode_name",
    "tabs.long",
    "tabs.oco",
    "tabs.short",
    "tabs.spot",
    "tabs.swap",
};

QStringList program_keys_list()
{
    QStringList out;
    for (const char* key : program_key_texts)
        out << QString::fromLatin1(key);
    return out;
}
// Built before main() runs; that works because the array above holds only string literals and
// needs no start-up code of its own. Tests that sort must take a copy.
const QStringList program_keys = program_keys_list();

// Gives the raw bytes, or an empty array when the file cannot be read; json::parse throws on that,
// so a missing file cannot pass as one without keys.
QByteArray shipped_file()
{
    QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/i18n/config/en_US.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test method writes under file names of its own in _dir, so none of them depends on what
// another left there.
class TestLanguageManager : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // The expected text "D" is the default that lookup() passes, so a row expecting it says that
    // the key must not resolve to a text. Rows with default_given false check the built-in default
    // instead.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("default_given");
        QTest::addColumn<QString>("expected");
        // One document for most rows. Besides ordinary texts it holds leaves of every other JSON
        // kind, a member whose name contains a dot, and members with an empty name, both at the
        // top of "texts" and inside "a".
        const QByteArray good
            = "{\"texts\": {\"buttons\": {\"connect\": \"Connect\", \"empty\": \"\", \"n\": 5, \"t\": true, "
              "\"z\": null, \"list\": [\"a\"]}, \"buttons.pin\": \"dotted\", "
              "\"dialogs\": {\"settings\": {\"title\": \"Settings\"}}, \"\": \"empty key\", "
              "\"a\": {\"\": {\"b\": \"double dot\"}}}, \"colors\": {\"price\": {\"up\": \"#2ebd85\"}}}";
        QTest::newRow("text") << good << false << "buttons.connect" << true << "Connect";
        QTest::newRow("three segments") << good << false << "dialogs.settings.title" << true << "Settings";
        // The text is there, so its being empty is no reason to fall back.
        QTest::newRow("empty text is no default") << good << false << "buttons.empty" << true << "";
        QTest::newRow("missing key") << good << false << "buttons.nothing" << true << "D";
        QTest::newRow("missing key, no default") << good << false << "buttons.nothing" << false << "";
        QTest::newRow("group") << good << false << "dialogs.settings" << true << "D";
        // The key is split at the dot, so the search goes into "buttons", which has no "pin". The
        // member literally named "buttons.pin" is never reached.
        QTest::newRow("member named with a dot") << good << false << "buttons.pin" << true << "D";
        // The path goes on after it has met a text, which has no members to search.
        QTest::newRow("beyond a text") << good << false << "buttons.connect.more" << true << "D";
        // A leaf that is not a string is not converted: 5 gives the default, not "5". The next
        // three rows ask the same of true, null and an array.
        QTest::newRow("number leaf") << good << false << "buttons.n" << true << "D";
        QTest::newRow("true leaf") << good << false << "buttons.t" << true << "D";
        QTest::newRow("null leaf") << good << false << "buttons.z" << true << "D";
        QTest::newRow("array leaf") << good << false << "buttons.list" << true << "D";
        // Splitting "" gives one segment, the empty name, which is a member of "texts" here.
        QTest::newRow("empty key is one empty segment") << good << false << "" << true << "empty key";
        // The segments are "a", "" and "b", and each is looked up as a name; the empty one is not
        // skipped.
        QTest::newRow("two dots give an empty segment") << good << false << "a..b" << true << "double dot";
        QTest::newRow("colour") << good << true << "price.up" << true << "#2ebd85";
        // Without a default a missing colour is black, where a missing text is empty.
        QTest::newRow("colour default") << good << true << "price.down" << false << "#000000";
        // Texts and colours are searched apart: "price.up" exists, but only under "colors".
        QTest::newRow("colour is no text") << good << false << "price.up" << true << "D";
        // In this row and those below, a section that is missing or of the wrong kind must act
        // like an empty one: loading succeeds and lookups give the default.
        QTest::newRow("no texts") << QByteArray("{\"colors\": {}}") << false << "buttons.connect" << true << "D";
        QTest::newRow("texts null") << QByteArray("{\"texts\": null}") << false << "buttons.connect" << true << "D";
        QTest::newRow("texts a text") << QByteArray("{\"texts\": \"x\"}") << false << "buttons" << true << "D";
        QTest::newRow("texts an array") << QByteArray("{\"texts\": [\"x\"]}") << false << "buttons" << true << "D";
        // One broken section must not take the other down with it.
        QTest::newRow("broken texts, colours fine")
            << QByteArray("{\"texts\": 3, \"colors\": {\"price\": {\"up\": \"#2ebd85\"}}}") << true << "price.up"
            << true << "#2ebd85";
        QTest::newRow("no colors") << QByteArray("{\"texts\": {}}") << true << "price.up" << false << "#000000";
        // Valid JSON without an object at the top still loads, but nothing is found in it, not
        // even in an object inside the array.
        QTest::newRow("top level an array")
            << QByteArray("[{\"texts\": {\"a\": \"b\"}}]") << false << "a" << true << "D";
    }
    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, colour);
        QFETCH(QString, key);
        QFETCH(bool, default_given);
        QFETCH(QString, expected);
        const LanguageManager manager(write_file(_dir, QStringLiteral("lookup.json"), file).toStdString());
        const std::string k = key.toStdString();
        std::string got;
        // The default passed, "#000001", differs from the built-in "#000000", so a manager that
        // ignored its argument would be caught.
        if (colour)
            got = default_given ? manager.get_color(k, "#000001") : manager.get_color(k);
        else
            got = default_given ? manager.get_text(k, "D") : manager.get_text(k);
        QCOMPARE(QString::fromStdString(got), expected);
    }

    void load_errors_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: nothing at the path
        // An empty message stands for a failure whose wording is left open.
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing there") << QByteArray() << "Language config file not found: ";
        // The three bytes before the brace are a UTF-8 byte-order mark; the JSON after them is
        // valid, so the mark alone must make loading fail.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"texts\": {}}") << "";
        QTest::newRow("not JSON") << QByteArray("{\"texts\": ") << "";
        // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. Loading has to fail
        // here rather than let a damaged text through.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"texts\": {\"a\": \"\xC3\x28\"}}") << "";
    }
    void load_errors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = content.isEmpty() ? _dir.filePath(QStringLiteral("missing.json"))
                                               : write_file(_dir, QStringLiteral("bad.json"), content);
        try {
            LanguageManager manager(path.toStdString());
            QFAIL("loaded");
        } catch (const FileNotFoundError& e) {
            // Only the missing file may end here, with its path after the message. For the other
            // rows the message is empty, so the error text would have to be the bare path.
            QCOMPARE(QString::fromUtf8(e.what()), message + path);
        } catch (const std::exception& e) {
            // Takes the parse failures. Were the missing file reported by another exception type,
            // its non-empty message would fail the check here.
            QVERIFY2(message.isEmpty(), e.what());
        }
    }

    void folder_at_the_path()
    {
        // The path exists but is a folder, so this is the case of something that is there and
        // cannot be read as a file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LanguageManager(_dir.path().toStdString()));
    }

    void config_copy_is_detached()
    {
        const LanguageManager manager(
            write_file(_dir, QStringLiteral("copy.json"), "{\"texts\": {\"a\": {\"b\": \"x\"}}, \"extra\": 1}")
                .toStdString());
        json copy = manager.get_config();
        // A top-level member that is neither "texts" nor "colors" is kept in the configuration.
        QCOMPARE(copy["extra"].get<int>(), 1);
        copy["texts"] = json::object();
        // The copy's texts were replaced by an empty object, yet the manager still finds its own.
        QCOMPARE(manager.get_text("a.b"), std::string("x"));
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("single") << "Leverage: {lever}x"
                                << "Leverage: 20x";
        QTest::newRow("both") << "{lever_long}x / {lever_short}x"
                              << "10x / 5x";
        // Only the exact "{lever}" is replaced. "{levers}" differs before its closing brace, and
        // the empty, numbered and unclosed braces stay as they are.
        QTest::newRow("other braces untouched") << "{lever} {} {0} %s {levers} {"
                                                << "20 {} {0} %s {levers} {";
    }
    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Each row goes through all three fills, so names a text does not contain must do no harm.
        // "{lever}" does not match inside "{lever_long}" because the braces belong to the match.
        QString out = fill_placeholder(text, QStringLiteral("lever_long"), QStringLiteral("10"));
        out = fill_placeholder(out, QStringLiteral("lever_short"), QStringLiteral("5"));
        out = fill_placeholder(out, QStringLiteral("lever"), QStringLiteral("20"));
        QCOMPARE(out, expected);
    }

    void shipped_file_holds_every_key()
    {
        // Parsed apart from the manager, so the keys are compared as they stand in the file.
        const json doc = json::parse(shipped_file().toStdString());
        QStringList keys;
        collect_keys(doc.at("texts"), "", keys);
        QStringList expected = program_keys;
        // Sorting both makes the comparison independent of order, while a key missing, added or
        // listed twice on either side still shows.
        keys.sort();
        expected.sort();
        // Catches a key dropped from the list and the file together, which the comparison below
        // would let pass. The number has to change whenever a key is added or removed.
        QCOMPARE(expected.size(), 96);
        QCOMPARE(keys, expected);
        const LanguageManager manager(CORVANE_SOURCE_DIR "/i18n/config/en_US.json");
        // collect_keys counts any leaf, so a number or null would have passed so far. get_text
        // without a default gives "" for those, and for empty texts too.
        for (const QString& key : program_keys)
            QVERIFY2(!manager.get_text(key.toStdString()).empty(), qPrintable(key));
        QVERIFY(doc.at("colors").is_object() && !doc.at("colors").empty());
        // Without the placeholder in the text, fill_placeholder would find nothing to replace and
        // the caption would show no leverage.
        QVERIFY(manager.text("status.leverage_single").contains(QLatin1String("{lever}")));
        const QString both = manager.text("status.leverage_both");
        QVERIFY(both.contains(QLatin1String("{lever_long}")) && both.contains(QLatin1String("{lever_short}")));
    }

    // A key the file lacks shows as an empty caption: every key the windows and panels name must be listed.
    void interface_uses_only_listed_keys()
    {
        // Matches a whole string literal such as "buttons.buy"; the captured part leaves out the
        // quotes. Keys put together at run time are not seen, nor are colour keys, whose groups
        // are not named here.
        static const QRegularExpression key(
            QStringLiteral("\"((?:buttons|dialogs|labels|messages|status|tabs)\\.[a-z_.]+)\""));
        QDirIterator it(QStringLiteral(CORVANE_SOURCE_DIR "/src/ui"),
            { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
        int used = 0;
        while (it.hasNext()) {
            QFile source(it.next());
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            // The loop step counts the matches, so used grows by one for each literal checked.
            for (auto m = key.globalMatch(text); m.hasNext(); ++used) {
                const QString found = m.next().captured(1);
                QVERIFY2(program_keys.contains(found), qPrintable(it.fileName() + QStringLiteral(": ") + found));
            }
        }
        // With a wrong folder or a pattern that matches nothing, the loop would check nothing and
        // still pass.
        QVERIFY(used > 0);
    }

    void compiled_copy_matches_the_shipped_file()
    {
        QFile builtin(QStringLiteral(":/i18n/config/en_US.json"));
        QVERIFY(builtin.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even a change of white space or line ends in one of the two
        // counts as a difference.
        QCOMPARE(builtin.readAll(), shipped_file());
    }

    // The process-wide instance: one ordered story, since it can be set only once.
    void instance_lifecycle()
    {
        // Up to the first successful initialize() the order matters: each check relies on there
        // being no instance yet.
        const QString missing = _dir.filePath(QStringLiteral("none.json"));
        QVERIFY(!LanguageManager::is_initialized());
        // Without an instance tr_text returns its default, while get_instance, called next,
        // throws.
        QCOMPARE(LanguageManager::tr_text("buttons.close_long", "Close Long"), QStringLiteral("Close Long"));
        try {
            LanguageManager::get_instance();
            QFAIL("no instance yet");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                QStringLiteral("LanguageManager not initialized. Call initialize() first."));
        }
        // A failed initialize must leave nothing behind, or the successful one further down could
        // no longer set the instance.
        QVERIFY_THROWS_EXCEPTION(FileNotFoundError, LanguageManager::initialize(missing.toStdString()));
        QVERIFY(!LanguageManager::is_initialized());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LanguageManager::get_instance());

        const QString first
            = write_file(_dir, QStringLiteral("first.json"), "{\"texts\": {\"a\": {\"b\": \"first\"}}}");
        const QString second
            = write_file(_dir, QStringLiteral("second.json"), "{\"texts\": {\"a\": {\"b\": \"second\"}}}");
        LanguageManager& instance = LanguageManager::initialize(first.toStdString());
        // Once set, the instance stays: later calls return it and ignore their argument. That is
        // why "a.b" below is still "first", not "second" from the other file or "D" from the empty
        // texts.
        QCOMPARE(&LanguageManager::initialize(second.toStdString()), &instance);
        QCOMPARE(&LanguageManager::initialize_from(json::parse("{\"texts\": {}}")), &instance);
        QCOMPARE(&LanguageManager::get_instance(), &instance);
        QCOMPARE(LanguageManager::tr_text("a.b", "D"), QStringLiteral("first"));
        // The default also applies when an instance exists but its file lacks the key.
        QCOMPARE(LanguageManager::tr_text("buttons.close_long", "Close Long"), QStringLiteral("Close Long"));
    }
};

// Runs with a QCoreApplication, so no display is needed. All slots share one process and run in
// the order they are declared.
QTEST_GUILESS_MAIN(TestLanguageManager)
#include "test_language_manager.moc"
