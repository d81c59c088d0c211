/*
 * Drives a KeyboardWorker through a scripted key hook and compares the signals it emits with
 * expected chord actions, log lines and tables. Tests that press keys start the worker first and
 * wait until the hook is installed; the test thread then plays key events into the hook, so chord
 * reports arrive directly and can be compared without waiting. Lines from the worker's own thread
 * are queued and need the event loop, which the QTRY macros run. The loading and mode tests never
 * start the thread: they call the worker directly and read its table back.
 */
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "core/keyboard_worker.h"
#include "platform/scripted_key_hook.h"
#include "support/text_list.h"

using namespace corvane;
using nlohmann::ordered_json;

namespace {

// Records what the worker reports, in the order it arrives.  Signals from the worker's thread come queued;
// those from the scripted hook come directly, since the test thread plays the hook's thread.
class Recorder : public QObject {
public:
    // Passing the recorder as context object makes the lambdas run in the recorder's thread, so
    // the lists need no lock, and drops the connections when the recorder is destroyed.
    explicit Recorder(KeyboardWorker& worker)
    {
        connect(&worker, &KeyboardWorker::action_triggered, this, [this](const QString& action) {
            actions << action;
            sequence << QStringLiteral("action:") + action;
        });
        connect(&worker, &KeyboardWorker::log_message, this, [this](const QString& message, const QString& level) {
            // The level goes in front of the text, so one string comparison checks both; sequence
            // leaves the level out and serves only to show order between actions and log lines.
            logs << level + QStringLiteral(" ") + message;
            sequence << QStringLiteral("log:") + message;
        });
    }
    QStringList actions;
    QStringList logs;
    QStringList sequence;
};

// These carry the level prefix because they are compared with entries of Recorder::logs, not with
// the bare message.
const QString started = QStringLiteral("INFO ⌨️ 键盘监听线程启动");
const QString stopped = QStringLiteral("INFO ⌨️ 键盘监听线程停止");

// A started worker on a scripted hook, ready for key events: loaded, then started, as the main window does.
struct RunningWorker {
    // Member order matters: the worker takes the hook, and the recorder connects to the worker
    // before the constructor body calls start(), so the start message cannot be missed.
    std::shared_ptr<ScriptedKeyHook> hook = std::make_shared<ScriptedKeyHook>();
    KeyboardWorker worker { hook };
    Recorder recorder { worker };

    // An empty string skips load_hotkeys() and leaves the worker with the table it was built with.
    // "{}" is not empty as a string, so it does load, giving a table without modes.
    explicit RunningWorker(const QString& table = {})
    {
        if (!table.isEmpty())
            worker.load_hotkeys(ordered_json::parse(table.toStdString()));
        worker.start();
    }
    // The destructor body runs before the members are destroyed, so stop() is called while hook,
    // worker and recorder still exist.
    ~RunningWorker() { worker.stop(); }

    // Waits until key events reach the worker, and forgets the messages so far.
    void wait_installed()
    {
        // Both conditions are needed: the hook can be installed while the start message is still
        // queued, and clearing the logs then would let that message turn up later among the chord
        // lines. On time-out the macro returns from this helper only, so callers must check
        // currentTestFailed() themselves.
        QTRY_VERIFY(hook->is_installed() && recorder.logs.contains(started));
        recorder.logs.clear();
        recorder.sequence.clear();
    }
};

} // namespace

// Each test builds its own worker, so held keys, mode and table do not carry over from one row to
// the next.
class TestKeyboardWorker : public QObject {
    Q_OBJECT
private slots:
    // Script tokens: "+name" key down, "-name" key up, "~name" an event of another direction, "#42" in place of
    // a name means no name and scan code 42, "@mode" calls set_mode.
    void chords_data()
    {
        QTest::addColumn<QString>("table"); // JSON; empty: the defaults
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        const QStringList open_long { QStringLiteral("open_long") };
        // The first +f14 completes the chord and fires. The repeats of f14 and f13 add nothing,
        // and once both are released the second press fires again: two actions.
        QTest::newRow("press, repeats, release, press again")
            << ""
            << "+f13 +f14 +f14 +f13 -f14 -f13 +f13 +f14" << texts({ "open_long", "open_long" });
        QTest::newRow("either order") << ""
                                      << "+f14 +f13" << open_long;
        // At +f14 three keys are held, which matches no pair. Releasing a leaves exactly f13 and
        // f14, but a release does not fire.
        QTest::newRow("third key fires nothing, nor does its release") << ""
                                                                       << "+f13 +a +f14 -a" << none;
        // After the first chord f13 stays down, so f13 with f15 is ignored. Only after -f13
        // empties the held keys can the same pair fire open_short.
        QTest::newRow("next chord needs all keys released")
            << ""
            << "+f13 +f14 -f14 +f15 -f15 -f13 +f13 +f15" << texts({ "open_long", "open_short" });
        // f13 with a matches nothing, so it does not count as a fired chord and f14 can still
        // complete one without a full release.
        QTest::newRow("a non-chord leaves the flag clear") << ""
                                                           << "+f13 +a -a +f14" << open_long;
        // f13 never gets its release here, so the held keys never become empty after the first
        // chord and the later presses of f15, f16 and f14 fire nothing.
        QTest::newRow("a key whose release is lost stays held") << ""
                                                                << "+f13 +f14 -f14 +f15 -f15 +f16 +f14" << open_long;
        QTest::newRow("modifier counts like any key") << ""
                                                      << "+shift_l +f13 +f14" << none;
        // f13 arrives as "press" and is not counted as held; f14 and f15 are then the only two
        // keys down.
        QTest::newRow("other directions are ignored") << ""
                                                      << "~f13 +f14 +f15" << texts({ "close_long" });
        QTest::newRow("release of a key never pressed") << ""
                                                        << "-f20 +f13 +f14" << open_long;
        QTest::newRow("upper-case event names") << ""
                                                << "+F14 +F13" << open_long;
        // The mode at the moment the chord completes decides the action, and switching keeps the
        // held keys: f13 pressed under swap still counts for buy under spot.
        QTest::newRow("mode switch while a key is held") << ""
                                                         << "+f13 @spot +f14" << texts({ "buy" });
        // The second pair, f17 with f18, is hedge in the swap table but has no entry in spot, so
        // only buy_all is expected.
        QTest::newRow("spot-only chord") << ""
                                         << "@spot +f19 +f21 -f19 -f21 +f17 +f18" << texts({ "buy_all" });
        QTest::newRow("refused mode keeps the old one") << ""
                                                        << "@SPOT +f13 +f14" << open_long;
        QTest::newRow("unnamed key by scan code") << R"({"swap": {"mark": ["SCAN_42", "f13"]}})"
                                                  << "+#42 +f13" << texts({ "mark" });
        QTest::newRow("table in capitals") << R"({"swap": {"mark": ["F13", "F20"]}})"
                                           << "+f20 +f13" << texts({ "mark" });
        // Both names fold to the same key, leaving a chord of one key. Pressing f13 alone or
        // repeating it does not fire it.
        QTest::newRow("chord naming one key twice never fires") << R"({"swap": {"mark": ["f13", "F13"]}})"
                                                                << "+f13 +f14 -f14 -f13 +f13 +f13" << none;
        QTest::newRow("later action with the same chord wins")
            << R"({"swap": {"first": ["f13", "f14"], "second": ["f14", "f13"]}})"
            << "+f13 +f14" << texts({ "second" });
        QTest::newRow("current mode missing from the table") << R"({"spot": {"buy": ["f13", "f14"]}})"
                                                             << "+f13 +f14" << none;
        // The refused @swap also logs a message, which chords() accepts as a mode line.
        QTest::newRow("empty table") << "{}"
                                     << "@swap +f13 +f14" << none;
    }
    void chords()
    {
        QFETCH(QString, table);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        RunningWorker run(table);
        run.wait_installed();
        if (QTest::currentTestFailed())
            return;

        // Tokens must be separated by exactly one space: a double space would give an empty token,
        // on which front() has no character to return.
        for (const QString& token : script.split(QLatin1Char(' '))) {
            const QChar op = token.front();
            const QString name = token.mid(1);
            if (op == QLatin1Char('@')) {
                run.worker.set_mode(name);
                continue;
            }
            const bool by_scan = name.startsWith(QLatin1Char('#'));
            const std::string text = by_scan ? std::string() : name.toStdString();
            // Named events all carry scan code 7, so the worker has to tell these keys apart by
            // name alone.
            const int scan = by_scan ? name.mid(1).toInt() : 7;
            const char* direction = op == QLatin1Char('+') ? "down" : op == QLatin1Char('-') ? "up" : "press";
            QVERIFY(run.hook->send(text, scan, direction));
        }
        // No wait is needed: the hook was driven from this thread, so the actions were recorded
        // before send() returned.
        QCOMPARE(run.recorder.actions, expected);
        // Key events reach the log only as the message of a chord that fired.
        int fired = 0;
        for (const QString& line : std::as_const(run.recorder.logs)) {
            if (line.startsWith(QStringLiteral("INFO 🎯 热键触发 [")))
                ++fired;
            else
                QVERIFY2(line.contains(QStringLiteral("热键模式")), qPrintable(line));
        }
        // With the actions already compared, equal counts mean one log line per fired chord.
        QCOMPARE(fired, expected.size());
    }

    void fired_chord_is_reported_after_its_action()
    {
        RunningWorker run;
        run.wait_installed();
        if (QTest::currentTestFailed())
            return;
        // Switching the mode logs a line of its own, hence the sequence is cleared after it rather
        // than before.
        run.worker.set_mode(QStringLiteral("spot"));
        run.recorder.sequence.clear();
        run.hook->press("f14");
        run.hook->press("f13");
        // The message names the keys as f13 + f14 although f14 was pressed first, so the text does
        // not follow the order of pressing.
        QCOMPARE(run.recorder.sequence, texts({ "action:buy", "log:🎯 热键触发 [spot]: f13 + f14 → buy" }));
    }

    void loading_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("read_back");
        // b's keys become f13 and f14, the same chord as a's, so b replaces a. With c that leaves
        // two chords in one mode.
        QTest::newRow("duplicate chord counts once")
            << R"({"swap": {"a": ["f13", "f14"], "b": ["F14", "f13"], "c": ["f15", "f16"]}})"
            << "⌨️ 已加载 2 个热键配置 (1 个模式)"
            << R"({"swap": {"b": ["f13", "f14"], "c": ["f15", "f16"]}})";
        // Only "ok" is a list of two keys; the lists of one and three and the plain text are
        // passed over. "spot" is no object and gives no mode, while "empty" still counts as one,
        // making two modes.
        QTest::newRow("skipped entries")
            << R"({"swap": {"one": ["f13"], "three": ["f13", "f14", "f15"], "text": "f13", "ok": ["F16", "f15"]},
                  "spot": "f13", "empty": {}})"
            << "⌨️ 已加载 1 个热键配置 (2 个模式)"
            << R"({"swap": {"ok": ["f15", "f16"]}, "empty": {}})";
        // The length is judged on the list as written, so two spellings of one key are accepted
        // and counted, then read back as a single name.
        QTest::newRow("one key named twice") << R"({"swap": {"a": ["F13", "f13"]}})"
                                             << "⌨️ 已加载 1 个热键配置 (1 个模式)"
                                             << R"({"swap": {"a": ["f13"]}})";
        QTest::newRow("same chord in two modes counts in each")
            << R"({"spot": {"a": ["f13", "f14"]}, "swap": {"b": ["f13", "f14"]}})"
            << "⌨️ 已加载 2 个热键配置 (2 个模式)"
            << R"({"spot": {"a": ["f13", "f14"]}, "swap": {"b": ["f13", "f14"]}})";
        QTest::newRow("empty table") << "{}"
                                     << "⌨️ 已加载 0 个热键配置 (0 个模式)"
                                     << "{}";
    }
    void loading()
    {
        QFETCH(QString, table);
        QFETCH(QString, message);
        QFETCH(QString, read_back);
        KeyboardWorker worker(std::make_shared<ScriptedKeyHook>());
        QSignalSpy logs(&worker, &KeyboardWorker::log_message);
        worker.load_hotkeys(ordered_json::parse(table.toStdString()));
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0][0].toString(), message);
        QCOMPARE(logs[0][1].toString(), QStringLiteral("INFO"));
        // ordered_json keeps insertion order, so comparing the dumps also checks the order of
        // modes and actions.
        QCOMPARE(worker.get_hotkeys().dump(), ordered_json::parse(read_back.toStdString()).dump());
    }

    void defaults()
    {
        KeyboardWorker worker(std::make_shared<ScriptedKeyHook>());
        QSignalSpy logs(&worker, &KeyboardWorker::log_message);
        worker.load_hotkeys(DEFAULT_HOTKEYS);
        QCOMPARE(logs.size(), 1);
        // 19 is the 10 swap chords plus the 9 spot chords, so no two defaults within a mode share
        // a chord.
        QCOMPARE(logs[0][0].toString(), QStringLiteral("⌨️ 已加载 19 个热键配置 (2 个模式)"));

        // The defaults are already in normal form, so they read back unchanged, order included.
        QCOMPARE(worker.get_hotkeys().dump(), DEFAULT_HOTKEYS.dump());
        QCOMPARE(DEFAULT_HOTKEYS["swap"].size(), 10u);
        QCOMPARE(DEFAULT_HOTKEYS["spot"].size(), 9u);
        QCOMPARE(DEFAULT_HOTKEYS["swap"]["open_long"].dump(), std::string(R"(["f13","f14"])"));
        QCOMPARE(DEFAULT_HOTKEYS["swap"]["hedge"].dump(), std::string(R"(["f17","f18"])"));
        QCOMPARE(DEFAULT_HOTKEYS["spot"]["sell_all"].dump(), std::string(R"(["f19","f20"])"));
        QCOMPARE(DEFAULT_HOTKEYS["spot"]["buy_all"].dump(), std::string(R"(["f19","f21"])"));
        // set_mode() has not been called, so this also pins swap as the starting mode.
        QCOMPARE(worker.get_current_mode_hotkeys().dump(), DEFAULT_HOTKEYS["swap"].dump());
    }

    void loading_errors()
    {
        KeyboardWorker worker(std::make_shared<ScriptedKeyHook>());
        QSignalSpy logs(&worker, &KeyboardWorker::log_message);

        // A key name that is not text stops the load there: what came before stays, and nothing is announced.
        const auto partial = ordered_json::parse(
            R"({"swap": {"a": ["f13", "f14"], "bad": ["f15", 16], "c": ["f15", "f16"]}, "spot": {"d": ["f13", "f14"]}})");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, worker.load_hotkeys(partial));
        // "a" was stored before the number 16 was met; "c" and the whole of "spot" come later and
        // are absent.
        QCOMPARE(worker.get_hotkeys().dump(), std::string(R"({"swap":{"a":["f13","f14"]}})"));

        // A table that is not an object throws too, but only after the old one is gone: the "a"
        // left by the failed load above has vanished.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, worker.load_hotkeys(ordered_json::array({ "f13", "f14" })));
        QCOMPARE(worker.get_hotkeys().dump(), std::string("{}"));
        QCOMPARE(logs.size(), 0);
    }

    void set_mode_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("current"); // a chord action of the mode left current
        // Choosing the mode already in force is accepted and announced like a real change.
        QTest::newRow("switch and switch again") << "" << texts({ "spot", "spot" })
                                                 << texts({ "INFO ⌨️ 热键模式切换: swap → spot",
                                                        "INFO ⌨️ 热键模式切换: spot → spot" })
                                                 << "buy";
        QTest::newRow("case counts") << "" << texts({ "SPOT" })
                                     << texts({ "WARNING ⚠️ 无效的热键模式: SPOT" }) << "open_long";
        // Even swap, the starting mode, is refused, because a mode must exist in the loaded table.
        QTest::newRow("empty table refuses every mode")
            << "{}" << texts({ "swap", "spot" })
            << texts({ "WARNING ⚠️ 无效的热键模式: swap", "WARNING ⚠️ 无效的热键模式: spot" })
            << "";
    }
    void set_mode()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, modes);
        QFETCH(QStringList, messages);
        QFETCH(QString, current);
        KeyboardWorker worker(std::make_shared<ScriptedKeyHook>());
        // The table is loaded before the recorder connects, which keeps the load message out of
        // the compared logs.
        if (!table.isEmpty())
            worker.load_hotkeys(ordered_json::parse(table.toStdString()));
        Recorder recorder(worker);
        for (const QString& mode : std::as_const(modes))
            worker.set_mode(mode);
        QCOMPARE(recorder.logs, messages);
        const ordered_json live = worker.get_current_mode_hotkeys();
        QCOMPARE(live.contains(current.toStdString()), !current.isEmpty());
        QCOMPARE(live.empty(), current.isEmpty());
    }

    void run_and_stop()
    {
        auto hook = std::make_shared<ScriptedKeyHook>();
        KeyboardWorker worker(hook);
        Recorder recorder(worker);
        worker.start();
        QTRY_VERIFY(hook->is_installed());
        QVERIFY(hook->press("f13")); // still held when the thread ends

        worker.stop();
        QVERIFY(worker.isFinished());
        QVERIFY(!hook->is_installed());
        // After the stop the hook no longer takes key events, which its return value shows.
        QVERIFY(!hook->press("f14"));
        QTRY_COMPARE(recorder.logs, (QStringList { started, stopped }));

        // A new start begins with no keys held: F13 from the last run does not complete a chord with F14.
        worker.start();
        QTRY_VERIFY(hook->is_installed());
        QVERIFY(hook->press("f14"));
        QCOMPARE(recorder.actions, QStringList());
        QVERIFY(hook->press("f13"));
        QCOMPARE(recorder.actions, texts({ "open_long" }));

        worker.stop();
        QVERIFY(worker.isFinished());
        // Five lines: start and stop of the first run, then start, fired chord and stop of the
        // second. Only the count is checked because the queued start line may be overtaken by the
        // chord line, which comes directly.
        QTRY_COMPARE(recorder.logs.size(), 5);
        worker.stop(); // a second stop returns at once and reports nothing
        // Delivers anything a second stop might have queued, so that the unchanged count means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(recorder.logs.size(), 5);
        QCOMPARE(recorder.logs.last(), stopped);
    }

    void stop_before_the_thread_body_begins()
    {
        auto hook = std::make_shared<ScriptedKeyHook>();
        KeyboardWorker worker(hook);
        worker.stop();
        worker.start();
        // The early stop request must survive start(); if it were forgotten, the thread would keep
        // running and this bounded wait would fail.
        QVERIFY(worker.wait(10000));
        QVERIFY(!hook->is_installed());
    }

    void failed_install_is_reported_data()
    {
        QTest::addColumn<bool>("platform");
        QTest::addColumn<QString>("reason");
        QTest::newRow("scripted failure") << false << "no keyboard here";
        QTest::newRow("no display") << true << "no X display (DISPLAY is not set)";
    }
    void failed_install_is_reported()
    {
        QFETCH(bool, platform);
        QFETCH(QString, reason);
        const QByteArray display = qgetenv("DISPLAY");
        auto hook = std::make_shared<ScriptedKeyHook>();
        // Only the scripted row uses this hook. The other row builds the worker without one and
        // gets its error from the platform's own hook.
        hook->fail_next_install(reason.toStdString());
        std::unique_ptr<KeyboardWorker> worker;
        if (platform) {
            // DISPLAY has to be gone before the thread tries to install the hook, so it is removed
            // before the worker is even built.
            qunsetenv("DISPLAY");
            worker = std::make_unique<KeyboardWorker>();
        } else {
            worker = std::make_unique<KeyboardWorker>(hook);
        }
        Recorder recorder(*worker);
        worker->start();
        QVERIFY(worker->wait(10000));
        // Restored before the log comparisons, since a failing one returns from the test. A
        // DISPLAY that was unset or empty at the start stays unset.
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        // The stop line comes even though the hook was never installed, so a failed start still
        // ends with the usual closing message.
        QTRY_COMPARE(recorder.logs.size(), 3);
        QCOMPARE(
            recorder.logs, (QStringList { started, QStringLiteral("ERROR ❌ 键盘钩子安装失败: ") + reason, stopped }));
    }
};

QTEST_GUILESS_MAIN(TestKeyboardWorker)
#include "test_keyboard_worker.moc"
