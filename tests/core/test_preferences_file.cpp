// The preferences file: its exact text, what reading takes from a document member by member, files that cannot
// be read, and the copy kept of them before a write replaces them.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/preferences_file.h"
#include "support/log_capture.h"

using namespace corvane;
using corvane::test::LogCapture;
using Json = nlohmann::ordered_json;

namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Creates the parent folders first, so a path below another path turns that one into a folder;
// no_copy_no_write uses this to block the backup path.
void write_all(const QString& path, const QByteArray& bytes)
{
    // QFile creates the file itself but not its folders, so without this the open below fails for
    // a nested path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY returns from this helper only, which is why the helper returns void; by default the
    // calling test runs on after a failure here.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestPreferencesFile : public QObject {
    Q_OBJECT

private slots:
    // Members in their order, 2 spaces, ": ", non-ASCII as it is, integers bare, whole ratios as integers, other
    // numbers shortest, no line break at the end.
    void text_form()
    {
        Preferences preferences;
        preferences.simulated = false;
        // The numbers are chosen so that the member decides the form: symmetric_ratio 2.0 is
        // written as 2, while manual_high_price 0.0 keeps its fraction as 0.0. A ratio that isn't
        // whole, 2.5, is written unchanged.
        preferences.trading = Json { { "inst_id", "BTC-USDT-SWAP" }, { "ratio_percent", 10 },
            { "symmetric_ratio", 2.0 }, { "upper_ratio", 3.0 }, { "lower_ratio", 2.5 }, { "manual_high_price", 0.0 },
            { "manual_low_price", 1e-05 } };
        // The same split holds in this section: the ratio 4.0 becomes 4 and the price 2.0 stays
        // 2.0.
        preferences.spot_trading = Json { { "symmetric_ratio", 4.0 }, { "manual_high_price", 2.0 } };
        preferences.favorite_instruments = std::vector<std::string> { "币安-USDT-SWAP" };
        // A list that is set but empty is still written, as []. Members left unset here, such as
        // hotkeys and the credentials, don't appear in the text at all.
        preferences.spot_favorite_instruments = std::vector<std::string> {};
        preferences.current_mode = "SPOT";
        preferences.hedge = HedgePreferences { "short", 40 };
        const std::string expected = "{\n"
                                     "  \"api\": {\n"
                                     "    \"simulated\": false\n"
                                     "  },\n"
                                     "  \"trading\": {\n"
                                     "    \"inst_id\": \"BTC-USDT-SWAP\",\n"
                                     "    \"ratio_percent\": 10,\n"
                                     "    \"symmetric_ratio\": 2,\n"
                                     "    \"upper_ratio\": 3,\n"
                                     "    \"lower_ratio\": 2.5,\n"
                                     "    \"manual_high_price\": 0.0,\n"
                                     "    \"manual_low_price\": 1e-05\n"
                                     "  },\n"
                                     "  \"spot_trading\": {\n"
                                     "    \"symmetric_ratio\": 4,\n"
                                     "    \"manual_high_price\": 2.0\n"
                                     "  },\n"
                                     "  \"favorite_instruments\": [\n"
                                     "    \"币安-USDT-SWAP\"\n"
                                     "  ],\n"
                                     "  \"spot_favorite_instruments\": [],\n"
                                     "  \"current_mode\": \"SPOT\",\n"
                                     "  \"hedge\": {\n"
                                     "    \"last_direction\": \"short\",\n"
                                     "    \"last_ratio\": 40\n"
                                     "  }\n"
                                     "}";
        // The whole text is compared, so a changed member order, indent or trailing line break
        // fails as well as a changed value.
        QCOMPARE(PreferencesFile::text_of(preferences.to_json()), expected);
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Holds only the start of the message. The two rows for invalid JSON end inside the
        // bracket, because what follows isn't compared.
        QTest::addColumn<QString>("error");
        // The document breaks off inside a string value, and that value is the text unreadable()
        // searches for in the message.
        QTest::newRow("not JSON") << QByteArray("{\"api\": {\"secret_key\": \"s3cr3t")
                                  << "偏好文件不是有效的 JSON（第 ";
        QTest::newRow("array") << QByteArray("[]") << "偏好文件的顶层不是对象";
        QTest::newRow("text") << QByteArray("\"SPOT\"") << "偏好文件的顶层不是对象";
        // The byte C3 opens a two-byte sequence, but 28 is "(" and can't continue it. The JSON
        // around it is complete, so the encoding is the only fault.
        QTest::newRow("bad UTF-8") << QByteArray("{\"current_mode\": \"\xc3\x28\"}") << "偏好文件不是 UTF-8 文本";
        // What follows the mark is a valid empty object, so the mark alone causes the refusal.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << "偏好文件以字节顺序标记开头";
        // An empty file is refused like broken JSON; it doesn't count as a document without
        // members, which would be "{}".
        QTest::newRow("empty") << QByteArray() << "偏好文件不是有效的 JSON（第 ";
    }
    void unreadable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            // QFAIL returns from the slot and doesn't throw, so the handler below can't swallow
            // it. An exception of another type leaves the slot and fails the test too.
            PreferencesFile::parse(bytes);
            QFAIL("parsed");
        } catch (const PreferencesError& e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.startsWith(error), e.what());
            // Nothing of the file's content is quoted.
            QVERIFY(!what.contains(QLatin1String("s3cr3t")));
        }
    }

    // A member of the wrong type counts as absent and is named; the others are taken.
    void members_data()
    {
        QTest::addColumn<QByteArray>("document");
        // One line of text for all the members, built the same way in members(), with "-" for a
        // member that is unset.
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QStringList>("ignored");
        // The unknown member "other" is neither taken nor listed as ignored, and the mode "spot"
        // keeps its lower case.
        QTest::newRow("all of the right type")
            << QByteArray("{\"api\": {\"simulated\": false, \"api_key\": \"k\"}, \"trading\": {\"a\": 1}, "
                          "\"favorite_instruments\": [\"X\"], \"hotkeys\": {\"swap\": {\"open_long\": [\"f13\", "
                          "\"f14\"]}}, \"current_mode\": \"spot\", \"other\": 1}")
            << "simulated=false key=k trading={\"a\":1} favorites=X spot_favorites=- hotkeys=yes mode=spot"
            << QStringList {};
        // The number 0 doesn't pass for false, and null counts as a wrong type. One bad element
        // drops its whole container: the null beside "X" loses the favorites, and a plain string
        // for open_long loses all hotkeys. The passphrase is valid, so it isn't named although its
        // neighbours are.
        QTest::newRow("wrong types") << QByteArray(
            "{\"api\": {\"simulated\": 0, \"api_key\": 5, \"passphrase\": \"p\"}, \"trading\": \"x\", "
            "\"spot_trading\": null, \"favorite_instruments\": [\"X\", null], "
            "\"spot_favorite_instruments\": {}, \"hotkeys\": {\"swap\": {\"open_long\": \"f13\"}}, "
            "\"current_mode\": true}")
                                     << "simulated=- key=- trading={} favorites=- spot_favorites=- hotkeys=no mode=-"
                                     << QStringList { QStringLiteral("api.simulated"), QStringLiteral("api.api_key"),
                                            QStringLiteral("trading"), QStringLiteral("spot_trading"),
                                            QStringLiteral("favorite_instruments"),
                                            QStringLiteral("spot_favorite_instruments"), QStringLiteral("hotkeys"),
                                            QStringLiteral("current_mode") };
        // When the section itself has the wrong type, only "api" is named and none of its members.
        QTest::newRow("api not an object") << QByteArray("{\"api\": [true]}")
                                           << "simulated=- key=- trading={} favorites=- spot_favorites=- hotkeys=no "
                                              "mode=-"
                                           << QStringList { QStringLiteral("api") };
    }
    void members()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, taken);
        QFETCH(QStringList, ignored);
        const Preferences p = Preferences::from_json(PreferencesFile::parse(document));
        // An unset list gives "-" and an empty one gives an empty text, so the two can't be
        // confused.
        const auto list = [](const std::optional<std::vector<std::string>>& ids) {
            if (!ids)
                return QStringLiteral("-");
            QStringList out;
            for (const auto& id : *ids)
                out << QString::fromStdString(id);
            return out.join(QLatin1Char(','));
        };
        // Each arg() fills the lowest numbered marker left in the text so far, including any
        // brought in by an earlier value, so row values must not contain a percent sign followed
        // by a digit.
        const QString seen
            = QStringLiteral("simulated=%1 key=%2 trading=%3 favorites=%4 spot_favorites=%5 "
                             "hotkeys=%6 mode=%7")
                  .arg(p.simulated ? (*p.simulated ? QStringLiteral("true") : QStringLiteral("false"))
                                   : QStringLiteral("-"))
                  .arg(p.legacy_credentials.api_key ? QString::fromStdString(*p.legacy_credentials.api_key)
                                                    : QStringLiteral("-"))
                  .arg(QString::fromStdString(p.trading.dump()))
                  .arg(list(p.favorite_instruments))
                  .arg(list(p.spot_favorite_instruments))
                  .arg(p.hotkeys ? QStringLiteral("yes") : QStringLiteral("no"))
                  .arg(p.current_mode ? QString::fromStdString(*p.current_mode) : QStringLiteral("-"));
        QCOMPARE(seen, taken);
        QStringList names;
        for (const auto& name : p.ignored)
            names << QString::fromStdString(name);
        // Compares order as well as content: names come in the order of the members in the
        // document.
        QCOMPARE(names, ignored);
    }

    // "hedge": applied only as a non-empty object whose ratio reads as a whole number.
    void hedge_data()
    {
        // The raw JSON value for "hedge", spliced into a document by hedge(); empty bytes mean
        // that the member is left out.
        QTest::addColumn<QByteArray>("hedge");
        QTest::addColumn<QString>("taken"); // "-" when the panel is left alone
        QTest::newRow("absent") << QByteArray() << "-";
        QTest::newRow("empty") << QByteArray("{}") << "-";
        QTest::newRow("not an object") << QByteArray("[\"short\"]") << "-";
        // A missing ratio defaults to 100 and, in the next row, a missing direction defaults to
        // long.
        QTest::newRow("direction alone") << QByteArray("{\"last_direction\": \"short\"}") << "short/100";
        QTest::newRow("ratio alone") << QByteArray("{\"last_ratio\": 30}") << "long/30";
        // The fraction is dropped, not rounded: 55.9 gives 55, where rounding would give 56.
        QTest::newRow("fraction cut") << QByteArray("{\"last_ratio\": 55.9}") << "long/55";
        // A ratio given as text is accepted, with the spaces around the digits skipped.
        QTest::newRow("ratio as text") << QByteArray("{\"last_ratio\": \" 40 \"}") << "long/40";
        // An unreadable ratio discards the whole object, including the valid direction "short".
        QTest::newRow("ratio not a number")
            << QByteArray("{\"last_direction\": \"short\", \"last_ratio\": \"x\"}") << "-";
        // A null ratio isn't the same as a missing one: it rejects the object instead of giving
        // the default of 100.
        QTest::newRow("ratio null") << QByteArray("{\"last_ratio\": null}") << "-";
        // A bad direction is milder than a bad ratio: it falls back to long and the ratio 20 is
        // kept.
        QTest::newRow("direction of the wrong type")
            << QByteArray("{\"last_direction\": 1, \"last_ratio\": 20}") << "long/20";
    }
    void hedge()
    {
        QFETCH(QByteArray, hedge);
        QFETCH(QString, taken);
        const QByteArray document = hedge.isEmpty() ? QByteArray("{}") : "{\"hedge\": " + hedge + "}";
        const Preferences p = Preferences::from_json(PreferencesFile::parse(document));
        const QString seen = p.hedge
            ? QStringLiteral("%1/%2").arg(QString::fromStdString(p.hedge->last_direction)).arg(p.hedge->last_ratio)
            : QStringLiteral("-");
        QCOMPARE(seen, taken);
        // Holds for every row: a rejected "hedge" isn't reported by name, unlike the members
        // checked in members().
        QVERIFY(p.ignored.empty());
    }

    void write_creates_the_folder()
    {
        QTemporaryDir dir;
        PreferencesFile file(dir.filePath(QStringLiteral("a/b/user_prefs.json")));
        Preferences preferences;
        preferences.current_mode = "SWAP";
        file.write(preferences);
        QCOMPARE(read_all(file.path()), QByteArray(PreferencesFile::text_of(preferences.to_json()).c_str()));
        // There was no earlier file to preserve, so a plain first write must leave no backup
        // behind.
        QVERIFY(!QFileInfo::exists(file.backup_path()));
    }

    // After a failed read the file is copied aside before the first write replaces it, once.
    void unreadable_file_is_kept()
    {
        LogCapture log;
        QTemporaryDir dir;
        PreferencesFile file(dir.filePath(QStringLiteral("user_prefs.json")));
        const QByteArray damaged = "{\"api\": ";
        write_all(file.path(), damaged);
        // An older copy occupies the backup path, and QFile::copy refuses an existing target, so
        // this checks that the newer damaged file still takes its place.
        write_all(file.backup_path(), "an older copy");
        // The failed read has to come first and on this same object, as it is what makes the next
        // write keep a copy.
        QVERIFY_THROWS_EXCEPTION(PreferencesError, file.read());
        // Reading alone must leave the file's bytes as they were.
        QCOMPARE(read_all(file.path()), damaged);

        file.write(Preferences {});
        QCOMPARE(read_all(file.backup_path()), damaged);
        QVERIFY(read_all(file.path()).startsWith("{\n  \"api\""));
        QVERIFY(log.contains(QStringLiteral("偏好文件无法读取，原文件已另存为: ") + file.backup_path()));

        // The next write leaves the kept copy alone.
        log.clear();
        file.write(Preferences {});
        // A second copy would put the freshly written preferences over the only remaining damaged
        // original.
        QCOMPARE(read_all(file.backup_path()), damaged);
        QVERIFY(log.messages().isEmpty());
    }

    // When the copy cannot be made, the unreadable file is not replaced.
    void no_copy_no_write()
    {
        QTemporaryDir dir;
        PreferencesFile file(dir.filePath(QStringLiteral("user_prefs.json")));
        write_all(file.path(), "[]");
        // The backup path becomes a folder with a file in it, so no file can be copied there.
        write_all(file.backup_path() + QStringLiteral("/blocker"), "a folder stands where the copy goes");
        QVERIFY_THROWS_EXCEPTION(PreferencesError, file.read());
        QVERIFY_THROWS_EXCEPTION(PreferencesError, file.write(Preferences {}));
        // The write must give up before it touches the file, since its content exists nowhere
        // else.
        QCOMPARE(read_all(file.path()), QByteArray("[]"));
    }

    void write_fails_without_a_folder()
    {
        QTemporaryDir dir;
        // A plain file takes the name "config", so the folder can't be created. No read comes
        // before the write, so the failure has nothing to do with keeping a copy.
        write_all(dir.filePath(QStringLiteral("config")), "a file where the folder goes");
        PreferencesFile file(dir.filePath(QStringLiteral("config/user_prefs.json")));
        QVERIFY_THROWS_EXCEPTION(PreferencesError, file.write(Preferences {}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPreferencesFile)
#include "test_preferences_file.moc"
