// The main window's preferences: what loading applies from the file and the credential store, what a damaged
// file leaves, what reaches the store and when, and the file's exact text.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/keyboard_worker.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "support/text_list.h"
#include "ui/settings_dialog.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;
using Json = nlohmann::ordered_json;

namespace {

// A row that carries this marker gets no preferences file at all. It is also the text that
// read_prefs() yields while no file exists, as close_saves() checks.
const QByteArray no_file = "<none>";

// `rest` is spliced in after the closing brace of "api", so a non-empty value must begin with a
// comma to keep the text valid JSON. With the default the result is {"api": {...}}.
QByteArray legacy_file(const char* rest = "")
{
    return QByteArray("{\"api\": {\"simulated\": true, \"api_key\": \"old-key\", \"secret_key\": \"old-secret\", "
                      "\"passphrase\": \"old-pass\"}")
        + rest + "}";
}

QString default_hotkeys()
{
    // dump() without an indent gives one line without spaces, the form in which the "file:" items
    // of the table are written.
    return QString::fromStdString(DEFAULT_HOTKEYS.dump());
}

// A message that begins with `prefix` was logged.
bool logged_starting(const WindowFixture& fixture, const QString& prefix)
{
    // A prefix is enough because some messages end in a variable part: the "not JSON" row stops
    // just before the position that the parser reports.
    for (const QString& message : fixture.log.messages())
        if (message.startsWith(prefix))
            return true;
    return false;
}

// The keys the table adds to the window's: the store's counts and record, and the number of saves so far.
QString observe_all(MainWindow& window, WindowFixture& fixture, const QString& key)
{
    // This counts attempts, not successes: the row whose store write fails still expects writes=1.
    if (key == QLatin1String("writes"))
        return QString::number(fixture.store.writes);
    if (key == QLatin1String("saves"))
        return QString::number(fixture.count(QStringLiteral("偏好已保存")));
    // The entry is taken from `inner` directly and not through the store whose fail_reads flag a
    // row may have set, so the record can be checked even in a "fail-read" row.
    if (key == QLatin1String("stored_key")) {
        const auto entry = fixture.store.inner.entries().value(StoredCredentials::entry_name());
        const Json parsed = Json::parse(entry.toStdString(), nullptr, false);
        return parsed.is_object() ? QString::fromStdString(parsed.value("api_key", "")) : QStringLiteral("<none>");
    }
    return observe(window, fixture, key);
}

// Returns an empty string when all items hold, otherwise a message for the first one that does
// not; the callers test isEmpty(). An empty list therefore passes, which rows without an action
// rely on.
QString mismatch(MainWindow& window, WindowFixture& fixture, const QStringList& expected, const QByteArray& file)
{
    // Each item is a copy, so filling in the placeholders leaves the caller's list as it was;
    // loading() still looks for the raw "{ORIGINAL}" afterwards.
    for (QString item : expected) {
        item.replace(QStringLiteral("{DEFAULT_HOTKEYS}"), default_hotkeys());
        // The file's bytes are compared as decoded text: a byte that is not UTF-8, such as 0xFF,
        // becomes the replacement character U+FFFD in the expectation.
        item.replace(QStringLiteral("{ORIGINAL}"), QString::fromUtf8(file));
        // The first '=' splits key from value, so a key must not contain one but a value may.
        // "file:api={\"simulated\":true}" gives the key "file:api" and the value
        // {"simulated":true}; "api_key=" expects an empty value.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString got = observe_all(window, fixture, item.left(eq));
        if (got != item.mid(eq + 1))
            return QStringLiteral("%1: expected \"%2\", got \"%3\"").arg(item.left(eq), item.mid(eq + 1), got);
    }
    return {};
}

// The settings dialog as a trader fills and saves it.
int enter_credentials(QDialog& dialog)
{
    // The cast is unchecked, so this answer fits only where the window opens its settings dialog.
    auto& settings = static_cast<SettingsDialog&>(dialog);
    settings.api_key_input->setText(QStringLiteral("new-key"));
    settings.secret_key_input->setText(QStringLiteral("new-secret"));
    settings.passphrase_input->setText(QStringLiteral("new-pass"));
    // The simulated box is left as the dialog set it, which is why the "settings" row still
    // expects "simulated":true in the file. save_config() also sets the result that is handed back
    // as the dialog's answer.
    settings.save_config();
    return settings.result();
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once per row. The
// tests share no state: each builds its own WindowFixture, and writes the file, if it needs one,
// before make_window(), because loading happens in there.
class TestWindowPreferences : public QObject {
    Q_OBJECT

private slots:
    // Each row must stream one value per column, in the order and with the types declared here; a
    // row without an action gives "" and an empty list for the last two.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("store"); // "", "record", "fail-read", "fail-write"
        QTest::addColumn<QStringList>("expect"); // after loading
        QTest::addColumn<QStringList>("logged"); // messages beginning with these were logged...
        QTest::addColumn<QStringList>("absent"); // ...and none beginning with these
        QTest::addColumn<QString>("action"); // "", "save", "save twice", "steps", "settings"
        QTest::addColumn<QStringList>("after"); // after the action

        // What a window shows when nothing was loaded. Rows further down rely on the same values
        // when they expect a fallback, for example spot_buy=10 or hedge=long/100.
        const QStringList defaults = texts({ "mode=SWAP", "tab=0", "swap_inst=BTC-USDT-SWAP", "spot_inst=BTC-USDT",
            "ratio=10", "spot_buy=10", "spot_sell=10", "hedge=long/100", "simulated=true", "api_key=" });

        // Edge cases of loading.
        QTest::newRow("no file, empty store")
            << no_file << "" << (defaults + texts({ "badge=Not connected", "shown_inst=BTC-USDT-SWAP" }))
            << QStringList {} << texts({ "用户偏好已加载", "加载偏好失败", "偏好已保存" }) << "save"
            << texts({ "file:api={\"simulated\":true}", "file:current_mode=\"SWAP\"", "writes=0", "bad=<none>",
                   "file:hotkeys={DEFAULT_HOTKEYS}" });
        // The badge tells a loaded file from none: this file has no "api" member, yet the badge
        // turns from "Not connected" to DEMO because simulated defaults to true. The "file=" item
        // shows that loading wrote nothing back.
        QTest::newRow("only the SPOT mode")
            << QByteArray("{\"current_mode\": \"SPOT\"}") << ""
            << texts({ "mode=SPOT", "tab=1", "swap_inst=BTC-USDT-SWAP", "spot_inst=BTC-USDT", "shown_inst=BTC-USDT",
                   "combo=★ BTC-USDT|★ ETH-USDT|★ SOL-USDT|──────────", "badge=DEMO", "fixed_size=1",
                   "file={\"current_mode\":\"SPOT\"}" })
            << texts({ "🔄 [模式切换] 切换到现货模式 | 旧模式: SPOT -> 新模式: SPOT", "用户偏好已加载" })
            << texts({ "偏好已保存" }) << "save" << texts({ "file:current_mode=\"SPOT\"", "bad=<none>" });
        // The mode is matched by case: "spot" is not "SPOT", so the window stays in swap mode and
        // never runs the switch.
        QTest::newRow("lower-case mode") << QByteArray("{\"current_mode\": \"spot\"}") << ""
                                         << texts({ "mode=SWAP", "tab=0" }) << QStringList {}
                                         << texts({ "🔄 [模式切换] 切换到现货模式" }) << "" << QStringList {};
        QTest::newRow("empty mode") << QByteArray("{\"current_mode\": \"\"}") << "" << texts({ "mode=SWAP", "tab=0" })
                                    << QStringList {} << QStringList {} << "" << QStringList {};
        // A save can change what is observed, not just write it: fixed_size is 1 after loading and
        // 0 after the save.
        QTest::newRow("empty trading") << QByteArray("{\"trading\": {}}") << "" << texts({ "fixed_size=1", "ratio=10" })
                                       << QStringList {} << QStringList {} << "save"
                                       << texts({ "fixed_size=0", "file_swap_inst=BTC-USDT-SWAP" });
        // A single ratio_percent stands in for both missing sides, so 30 becomes the buy and the
        // sell ratio.
        QTest::newRow("spot ratio alone")
            << QByteArray("{\"spot_trading\": {\"ratio_percent\": 30}}") << ""
            << texts({ "spot_buy=30", "spot_sell=30" }) << QStringList {} << QStringList {} << "" << QStringList {};
        // A number written as 4.0 is accepted and shown as 4, next to the integer 5.
        QTest::newRow("swap values") << QByteArray("{\"trading\": {\"ratio_percent\": 25, \"strategy_price_mode\": "
                                                   "\"asymmetric\", \"upper_ratio\": 5, \"lower_ratio\": 4.0, "
                                                   "\"strategy_type\": \"short_tp\"}}")
                                     << "" << texts({ "ratio=25", "strategy=asymmetric/2/5/4/short_tp" })
                                     << QStringList {} << QStringList {} << "" << QStringList {};
        QTest::newRow("hedge empty") << QByteArray("{\"hedge\": {}}") << "" << texts({ "hedge=long/100" })
                                     << QStringList {} << QStringList {} << "" << QStringList {};
        // A missing ratio does not block the direction: short is applied and the ratio stays at
        // 100.
        QTest::newRow("hedge direction alone")
            << QByteArray("{\"hedge\": {\"last_direction\": \"short\"}}") << "" << texts({ "hedge=short/100" })
            << QStringList {} << QStringList {} << "" << QStringList {};
        // The hedge ratio may be text that holds a number, so "40" becomes 40. The spot ratios are
        // stricter: "30" as text is ignored in the "wrong types" row.
        QTest::newRow("hedge ratio as text")
            << QByteArray("{\"hedge\": {\"last_direction\": \"short\", "
                          "\"last_ratio\": \"40\"}}")
            << "" << texts({ "hedge=short/40" }) << QStringList {} << QStringList {} << "" << QStringList {};
        // The hedge pair is applied as a whole or not at all: "abc" cannot be converted, so the
        // valid direction "short" is dropped as well and long/100 remains.
        QTest::newRow("hedge ratio not a number")
            << QByteArray("{\"hedge\": {\"last_direction\": \"short\", "
                          "\"last_ratio\": \"abc\"}}")
            << "" << texts({ "hedge=long/100" }) << QStringList {} << QStringList {} << "" << QStringList {};
        // A table with just one mode is valid. The missing mode is not filled in from the
        // defaults, and a save writes the table back as it was read.
        QTest::newRow("hotkeys without spot")
            << QByteArray("{\"hotkeys\": {\"swap\": {\"open_long\": [\"f13\", \"f14\"]}}}") << ""
            << texts({ "hotkey_modes=swap" }) << QStringList {} << texts({ "热键配置格式无效" }) << "save"
            << texts({ "file:hotkeys={\"swap\":{\"open_long\":[\"f13\",\"f14\"]}}" });
        QTest::newRow("live trading") << QByteArray("{\"api\": {\"simulated\": false}}") << ""
                                      << texts({ "badge=LIVE", "simulated=false",
                                             "badge_style=background-color: #ff9800; color: white; padding: 3px "
                                             "8px; border-radius: 3px; font-size: 9pt;" })
                                      << QStringList {} << QStringList {} << "" << QStringList {};
        // One stored choice has to arrive in three places: the user's selection, the margin mode
        // in effect and the panel.
        QTest::newRow("isolated margin restored")
            << QByteArray("{\"trading\": {\"user_selected_margin_mode\": \"isolated\"}}") << ""
            << texts({ "user_margin=isolated", "margin=isolated", "panel_margin=isolated" }) << QStringList {}
            << QStringList {} << "" << QStringList {};
        // XRP-USDT-SWAP is not among the default favourites, but must stay selected through five
        // saves. The ratio goes from 10 to 15 in steps of one, and each step saves once.
        QTest::newRow("stored instrument is no favourite")
            << QByteArray("{\"trading\": {\"inst_id\": \"XRP-USDT-SWAP\"}}") << ""
            << texts({ "swap_inst=XRP-USDT-SWAP", "shown_inst=XRP-USDT-SWAP" }) << QStringList {}
            << texts({ "偏好已保存" }) << "steps" << texts({ "saves=5", "file_swap_inst=XRP-USDT-SWAP", "ratio=15" });
        // Saving in SPOT mode writes the shown pair as the spot instrument, while the swap
        // instrument keeps its default and does not take over DOGE-USDT.
        QTest::newRow("stored spot pair in SPOT mode")
            << QByteArray("{\"current_mode\": \"SPOT\", \"spot_trading\": {\"inst_id\": \"DOGE-USDT\"}}") << ""
            << texts({ "spot_inst=DOGE-USDT", "shown_inst=DOGE-USDT" }) << QStringList {} << QStringList {} << "save"
            << texts({ "file_spot_inst=DOGE-USDT", "file_swap_inst=BTC-USDT-SWAP" });

        // The credential store.
        QTest::newRow("legacy keys, empty store")
            << legacy_file() << "" << texts({ "api_key=old-key", "secret_key=old-secret" }) << QStringList {}
            << QStringList {} << "save" << texts({ "writes=1", "stored_key=old-key", "file:api={\"simulated\":true}" });
        // The record came from the store, so there is nothing to write to it, yet the save still
        // drops the old keys from the file. In the row above, the keys exist in the file alone and
        // are first moved with one write.
        QTest::newRow("store wins over the file")
            << legacy_file() << "record" << texts({ "api_key=store-key", "passphrase=store-pass" }) << QStringList {}
            << QStringList {} << "save"
            << texts({ "writes=0", "stored_key=store-key", "file:api={\"simulated\":true}" });
        // After a failed read it is unknown what the store holds, so the save writes nothing to it
        // and keeps the keys in the file. Dropping them there would lose the last readable copy.
        QTest::newRow("store read fails: legacy keys stay")
            << legacy_file() << "fail-read" << texts({ "api_key=old-key" })
            << texts({ "加载偏好失败: credential store unavailable" }) << QStringList {} << "save"
            << texts({ "writes=0",
                   "file:api={\"simulated\":true,\"api_key\":\"old-key\",\"secret_key\":\"old-secret\","
                   "\"passphrase\":\"old-pass\"}" });
        // The first save tries the store once and fails; the second does not try again. Both still
        // write the file, and the keys stay in it because they never reached the store.
        QTest::newRow("store write fails: file written, no retry")
            << legacy_file() << "fail-write" << texts({ "api_key=old-key" }) << QStringList {} << QStringList {}
            << "save twice"
            << texts({ "writes=1", "saves=2", "file:current_mode=\"SWAP\"",
                   "file:api={\"simulated\":true,\"api_key\":\"old-key\",\"secret_key\":\"old-secret\","
                   "\"passphrase\":\"old-pass\"}" });
        // Five saves cause no store write because the credentials still equal the loaded record;
        // only a change to them counts.
        QTest::newRow("unchanged values: no store write")
            << no_file << "record" << texts({ "api_key=store-key" }) << QStringList {} << QStringList {} << "steps"
            << texts({ "writes=0", "saves=5", "file:api={\"simulated\":true}" });
        // A failed read blocks writes of old values but not of new ones: what the trader enters is
        // written once, and the file then needs no keys.
        QTest::newRow("read failed, trader enters new values")
            << no_file << "fail-read" << texts({ "api_key=" }) << QStringList {} << QStringList {} << "settings"
            << texts({ "writes=1", "stored_key=new-key", "api_key=new-key", "file:api={\"simulated\":true}" });

        // Damaged files: nothing applied, the file kept as "user_prefs.json.bad" before the first save replaces it.
        const QStringList untouched = texts({ "mode=SWAP", "badge=Not connected", "ratio=10" });
        // mismatch() puts the row's file in place of {ORIGINAL}. loading() also searches for this
        // item by its exact text to decide whether the rename must have been logged, so both
        // spellings have to agree.
        const QStringList replaced = texts({ "bad={ORIGINAL}", "file:current_mode=\"SWAP\"", "writes=0" });
        QTest::newRow("not JSON") << QByteArray("{\"current_mode\": \"SPOT\", ") << "" << untouched
                                  << texts({ "加载偏好失败: 偏好文件不是有效的 JSON（第 " })
                                  << texts({ "用户偏好已加载" }) << "save" << (replaced + texts({ "saves=1" }));
        // This is valid JSON, but the top level must be an object; the SPOT mode inside the array
        // is not picked up.
        QTest::newRow("array") << QByteArray("[{\"current_mode\": \"SPOT\"}]") << "" << untouched
                               << texts({ "加载偏好失败: 偏好文件的顶层不是对象" }) << QStringList {} << "save"
                               << replaced;
        // The byte 0xFF never occurs in UTF-8. It sits in an unrelated member, and still the whole
        // file is refused, including the valid mode.
        QTest::newRow("bad UTF-8") << QByteArray("{\"current_mode\": \"SPOT\", \"x\": \"\xff\"}") << "" << untouched
                                   << texts({ "加载偏好失败: 偏好文件不是 UTF-8 文本" }) << QStringList {} << "save"
                                   << replaced;
        // The text behind the mark is a valid preferences object, so the mark alone causes the
        // refusal.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"current_mode\": \"SPOT\"}") << "" << untouched
                                         << texts({ "加载偏好失败: 偏好文件以字节顺序标记开头" }) << QStringList {}
                                         << "save" << replaced;

        // Values of the wrong type count as absent, member by member.
        QTest::newRow("wrong types")
            << QByteArray("{\"favorite_instruments\": \"BTC-USDT-SWAP\", \"spot_favorite_instruments\": "
                          "[\"BTC-USDT\", 1], \"trading\": [], \"api\": {\"simulated\": \"no\"}, "
                          "\"spot_trading\": {\"buy_ratio_percent\": \"30\", \"sell_ratio_percent\": 20.5}, "
                          "\"current_mode\": 1}")
            << ""
            << texts({ "swap_favorites=BTC-USDT-SWAP,ETH-USDT-SWAP,SOL-USDT-SWAP",
                   "spot_favorites=BTC-USDT,ETH-USDT,SOL-USDT", "simulated=true", "badge=DEMO", "spot_buy=10",
                   "spot_sell=10", "mode=SWAP" })
            << texts({ "偏好项类型不符，已忽略: favorite_instruments",
                   "偏好项类型不符，已忽略: spot_favorite_instruments", "偏好项类型不符，已忽略: trading",
                   "偏好项类型不符，已忽略: api.simulated", "偏好项类型不符，已忽略: current_mode", "用户偏好已加载" })
            << QStringList {} << "save"
            << texts({ "file:favorite_instruments=[\"BTC-USDT-SWAP\",\"ETH-USDT-SWAP\",\"SOL-USDT-SWAP\"]",
                   "bad=<none>" });
        // A mode must map actions to keys, not be a key list itself. One badly shaped mode
        // replaces the whole table with the defaults, which the next save then writes; the rest of
        // the file counts as loaded, so no ".bad" copy is expected.
        QTest::newRow("hotkey table of the wrong shape")
            << QByteArray("{\"hotkeys\": {\"swap\": [\"f13\", \"f14\"]}}") << "" << texts({ "hotkey_modes=swap,spot" })
            << texts({ "热键配置格式无效，使用默认热键" }) << QStringList {} << "save"
            << texts({ "file:hotkeys={DEFAULT_HOTKEYS}" });
        QTest::newRow("hotkeys not an object")
            << QByteArray("{\"hotkeys\": 5}") << "" << texts({ "hotkey_modes=swap,spot" })
            << texts({ "热键配置格式无效，使用默认热键" }) << QStringList {} << "" << QStringList {};
    }

    void loading()
    {
        // QFETCH finds a column by the variable's name and type, so both must match the
        // addColumn() calls above.
        QFETCH(QByteArray, file);
        QFETCH(QString, store);
        QFETCH(QStringList, expect);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, absent);
        QFETCH(QString, action);
        QFETCH(QStringList, after);

        WindowFixture fixture;
        // The file, the record and the failure flags must all be in place before make_window(),
        // which reads them while it loads.
        if (file != no_file)
            fixture.write_prefs(file);
        if (store == QLatin1String("record"))
            fixture.store_record("store-key", "store-secret", "store-pass");
        fixture.store.fail_reads = store == QLatin1String("fail-read");
        fixture.store.fail_writes = store == QLatin1String("fail-write");

        auto window = fixture.make_window();
        // Were the loading flag still set, the saves that the actions below expect would be
        // skipped.
        QVERIFY(!window->is_loading_prefs());
        QString wrong = mismatch(*window, fixture, expect, file);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        for (const QString& prefix : logged)
            QVERIFY2(logged_starting(fixture, prefix), qPrintable(prefix));
        for (const QString& prefix : absent)
            QVERIFY2(!logged_starting(fixture, prefix), qPrintable(prefix));

        // An empty action matches no branch, and neither would a misspelt one: the `after` items
        // would then be checked against the freshly loaded window.
        if (action == QLatin1String("save")) {
            window->save_preferences();
        } else if (action == QLatin1String("save twice")) {
            window->save_preferences();
            window->save_preferences();
        } else if (action == QLatin1String("steps")) {
            // The ratio starts at 10 in the rows that use this, so 11 to 15 are five real changes
            // and give the expected saves=5.
            for (int ratio = 11; ratio <= 15; ++ratio)
                window->sizing_panel->set_ratio(ratio);
        } else if (action == QLatin1String("settings")) {
            // The answer has to be set first, because show_settings() runs it in place of a trader
            // at the dialog.
            fixture.host.answer = enter_credentials;
            window->show_settings();
        }
        wrong = mismatch(*window, fixture, after, file);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        if (!after.filter(QStringLiteral("bad={ORIGINAL}")).isEmpty())
            QVERIFY(logged_starting(fixture, QStringLiteral("偏好文件无法读取，原文件已另存为: ")));
    }

    // Loading runs its steps with the saves they would cause skipped; the sizes follow the loaded ratio.
    void loading_skips_saves_and_recomputes_sizes()
    {
        WindowFixture fixture;
        fixture.write_prefs("{\"trading\": {\"ratio_percent\": 40}}");
        auto window = fixture.make_window();
        QCOMPARE(window->state->ratio_percent, 40);
        // At least one skipped save proves that loading did trigger one. Without this check, the
        // zero count below would also hold if no step had asked for a save.
        QVERIFY(fixture.count(QStringLiteral("保存被跳过（正在加载偏好）")) >= 1);
        QCOMPARE(fixture.count(QStringLiteral("偏好已保存")), 0);
        // The bytes are compared with their original spacing, so even a rewrite with equal values
        // would be noticed.
        QCOMPARE(fixture.read_prefs(), QByteArray("{\"trading\": {\"ratio_percent\": 40}}"));
    }

    // A save in SPOT mode takes the shown pair once the spot list has loaded, and leaves the swap instrument.
    void save_takes_the_shown_instrument_of_a_loaded_list()
    {
        WindowFixture fixture;
        fixture.write_prefs("{\"current_mode\": \"SPOT\", \"trading\": {\"inst_id\": \"ETH-USDT-SWAP\"}}");
        auto window = fixture.make_window();
        // The order matters: the list is stored for the spot mode, then shown, and only then can
        // ADA-USDT be picked from it. No save is called here; the file checks rely on these steps
        // having saved by themselves.
        window->switcher().set_instruments(MarketMode::spot, texts({ "ADA-USDT", "BTC-USDT" }));
        window->switcher()._update_instruments_for_mode();
        window->context_panel->set_current_inst(QStringLiteral("ADA-USDT"));
        QCOMPARE(observe(*window, fixture, QStringLiteral("file_spot_inst")), QStringLiteral("ADA-USDT"));
        QCOMPARE(observe(*window, fixture, QStringLiteral("file_swap_inst")), QStringLiteral("ETH-USDT-SWAP"));
    }

    // The text form, byte for byte: a save from known values equals the golden file, and loading the golden file
    // into a fresh window and saving again gives the same bytes.
    void golden_file()
    {
        QFile golden_file(QStringLiteral(CORVANE_TEST_DATA_DIR "/ui/user_prefs_golden.json"));
        QVERIFY(golden_file.open(QIODevice::ReadOnly));
        // The file is read without text translation, so its line ends arrive as stored. It must be
        // stored with bare "\n", as the replacement for Windows would turn "\r\n" into "\r\r\n".
        QByteArray golden = golden_file.readAll();
#ifdef Q_OS_WIN
        golden.replace("\n", "\r\n");
#endif
        {
            // The inner block ends this window and its fixture before the second pair is built, so
            // the reload can depend on nothing but the golden bytes.
            WindowFixture fixture;
            auto window = fixture.make_window();
            window->sizing_panel->set_ratio(25);
            window->strategy_panel->set_price_mode(QStringLiteral("asymmetric"));
            window->strategy_panel->set_upper_ratio(5);
            window->strategy_panel->set_lower_ratio(4);
            // 101.5 and 99.25, like 0.5 and 0.25 below, are exact in binary, so their text form
            // cannot vary through rounding.
            window->strategy_panel->set_manual_prices(101.5, 99.25);
            window->strategy_panel->set_strategy_type(QStringLiteral("long_tp"));
            // The margin mode and the leverage are set on the state and not through a panel; the
            // explicit save at the end covers them whatever the panels have saved before.
            window->state->set_user_selected_margin_mode("isolated");
            window->state->lever_long = 20;
            window->hedge_panel->set_direction(QStringLiteral("short"));
            window->hedge_panel->set_ratio(60);
            // The favourites are shorter than the default list and in another order, so a fallback
            // to the defaults could not pass for them.
            window->switcher().set_favorites(MarketMode::swap, texts({ "ETH-USDT-SWAP", "BTC-USDT-SWAP" }));
            // Tab 1 is the SPOT mode. The swap values are set before the switch and must still be
            // in the text that is saved after it.
            window->mode_tab->setCurrentIndex(1);
            window->spot_sizing_panel->set_buy_ratio(30);
            window->spot_sizing_panel->set_sell_ratio(45);
            window->spot_strategy_panel->set_price_mode(QStringLiteral("manual"));
            window->spot_strategy_panel->set_manual_prices(0.5, 0.25);
            window->spot_strategy_panel->set_strategy_type(QStringLiteral("short_tp"));
            window->save_preferences();
            QCOMPARE(fixture.read_prefs(), golden);
        }
        WindowFixture fixture;
        fixture.write_prefs(golden);
        auto window = fixture.make_window();
        // Checked before the save as well, so that a write during loading is told apart from a
        // difference in the saved text.
        QCOMPARE(fixture.read_prefs(), golden);
        window->save_preferences();
        QCOMPARE(fixture.read_prefs(), golden);
    }

    // Closing saves first, also a window that never connected.
    void close_saves()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        // Blocked signals keep the ratio change from causing a save of its own. The next check
        // confirms that no file exists yet, so the 33 found later can only have been written by
        // close().
        window->sizing_panel->blockSignals(true);
        window->sizing_panel->set_ratio(33);
        window->sizing_panel->blockSignals(false);
        QCOMPARE(fixture.read_prefs(), QByteArray("<none>"));
        window->close();
        QVERIFY(
            observe(*window, fixture, QStringLiteral("file:trading")).contains(QLatin1String("\"ratio_percent\":33")));
    }

    // The settings dialog: accepted values replace the record whole, reach the file ("simulated") and the store
    // (the credentials), and the badge shows the choice; while connected the badge keeps the running
    // connection's environment.  Rejected: nothing changes.
    void settings_accepted_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("accepted, disconnected")
            << false << true
            << texts({ "badge=LIVE", "api_key=new-key", "simulated=false", "file:api={\"simulated\":false}",
                   "stored_key=new-key", "writes=1" });
        // The dialog's choice is stored at once, so simulated reads false, but the badge stays at
        // DEMO for the connection that is still running.
        QTest::newRow("accepted while connected")
            << true << true << texts({ "badge=DEMO", "api_key=new-key", "simulated=false", "writes=1" });
        // A rejected dialog causes no save either: as no file was there before, reading it gives
        // "<unreadable>".
        QTest::newRow("rejected") << false << false
                                  << texts({ "badge=Not connected", "api_key=", "simulated=true", "file=<unreadable>",
                                         "writes=0" });
    }
    void settings_accepted()
    {
        QFETCH(bool, connected);
        QFETCH(bool, accept);
        QFETCH(QStringList, after);
        WindowFixture fixture;
        auto window = fixture.make_window();
        if (connected) {
            // The header and the session each keep their own connected state, so both are set by
            // hand; no real connection is made.
            window->header().show_connected(true);
            window->session().set_connected(true);
        }
        // `accept` is captured by value, so the stored answer does not depend on this function's
        // variable.
        fixture.host.answer = [accept](QDialog& dialog) {
            auto& settings = static_cast<SettingsDialog&>(dialog);
            // The blanks around the key are deliberate input: the rows expect "new-key", so the
            // value must be trimmed before it is stored.
            settings.api_key_input->setText(QStringLiteral("  new-key "));
            settings.secret_key_input->setText(QStringLiteral("new-secret"));
            settings.passphrase_input->setText(QStringLiteral("new-pass"));
            settings.simulated_check->setChecked(false);
            if (accept)
                settings.save_config();
            else
                settings.reject();
            return settings.result();
        };
        window->settings_btn->click();
        // The click returns after the dialog has been answered, so the list is complete here and
        // must hold exactly one dialog.
        QCOMPARE(fixture.host.dialogs, texts({ "corvane::SettingsDialog" }));
        const QString wrong = mismatch(*window, fixture, after, {});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before the tests create any widget. qExec() returns the
    // number of failed tests, which becomes the exit code, so zero means that all passed.
    QApplication app(argc, argv);
    TestWindowPreferences test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_preferences.moc"
