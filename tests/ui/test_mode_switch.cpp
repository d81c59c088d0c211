// The switch between the swap and the spot mode, and an instrument change: what follows in the window, the
// context panel and the two workers (installed into the window's session without a connect).

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "core/data_worker.h"
#include "core/keyboard_worker.h"
#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "support/text_list.h"
#include "ui/widgets/context_panel.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The entries of the instrument box joined with "|": the favourites with their star, then the
// separator line. Both lists hold the same coins, the spot one without the "-SWAP" ending.
const QString swap_combo = QStringLiteral("★ BTC-USDT-SWAP|★ ETH-USDT-SWAP|★ SOL-USDT-SWAP|──────────");
const QString spot_combo = QStringLiteral("★ BTC-USDT|★ ETH-USDT|★ SOL-USDT|──────────");

// Keeps the workers together with a record of the keyboard worker's log signal. Members are
// destroyed in reverse order, so the spy goes before this handle on the worker it watches.
struct Workers {
    std::shared_ptr<DataRefreshWorker> data;
    std::shared_ptr<KeyboardWorker> keyboard;
    std::unique_ptr<QSignalSpy> keyboard_log;
};

// Both workers, not started, in the window's session.
Workers install_workers(MainWindow& window)
{
    // The data worker gets the window's own state object, so both see the same instrument. As
    // neither worker is started, the tests observe just the effects of direct calls. The spy is
    // attached before the workers enter the session, so a message sent during the installation
    // would be recorded too.
    Workers workers;
    workers.data = std::make_shared<DataRefreshWorker>(nlohmann::ordered_json::object(), window.state);
    workers.keyboard = window.session().make_keyboard_worker();
    workers.keyboard_log = std::make_unique<QSignalSpy>(workers.keyboard.get(), &KeyboardWorker::log_message);
    window.session().set_data_worker(workers.data);
    window.session().set_keyboard_worker(workers.keyboard);
    return workers;
}

// The text of the first argument of each recorded signal, in the order of emission, which for
// log_message is the logged line.
QStringList first_arguments(const QSignalSpy& spy)
{
    QStringList list;
    for (const auto& arguments : spy)
        list << arguments.at(0).toString();
    return list;
}

} // namespace

class TestModeSwitch : public QObject {
    Q_OBJECT

private slots:
    void by_tab_without_workers()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        // Drops the start-up lines; the comparisons below are against the full list of messages.
        fixture.log.clear();

        window->mode_tab->setCurrentIndex(1);
        // first_mismatch gives an empty text when all the expectations hold, otherwise the text
        // shown on failure. The swap instrument is included to show that the spot tab leaves it
        // untouched.
        QString wrong = first_mismatch(*window, fixture,
            { QStringLiteral("mode=SPOT"), QStringLiteral("combo=") + spot_combo, QStringLiteral("shown_inst=BTC-USDT"),
                QStringLiteral("swap_inst=BTC-USDT-SWAP") });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(fixture.log.messages(),
            texts({ "🔄 [模式切换] 切换到现货模式 | 旧模式: SWAP -> 新模式: SPOT",
                "🔄 [模式切换] data_worker未连接，无法切换模式" }));

        fixture.log.clear();
        window->mode_tab->setCurrentIndex(0);
        wrong = first_mismatch(*window, fixture,
            { QStringLiteral("mode=SWAP"), QStringLiteral("combo=") + swap_combo,
                QStringLiteral("shown_inst=BTC-USDT-SWAP") });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(fixture.log.messages(),
            texts({ "🔄 [模式切换] 切换到合约模式 | 旧模式: SPOT -> 新模式: SWAP",
                "🔄 [模式切换] data_worker未连接，无法切换模式" }));
        // A switch saves nothing by itself; the mode reaches the file with the next save.
        QCOMPARE(fixture.read_prefs(), QByteArray("<none>"));
    }

    void by_tab_with_workers()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        Workers workers = install_workers(*window);
        fixture.log.clear();

        window->mode_tab->setCurrentIndex(1);
        QCOMPARE(workers.data->mode(), std::string("SPOT"));
        // The keyboard worker reports through its signal, not through the window's log. One entry
        // in the list means one switch, and that the installation itself reported nothing.
        QCOMPARE(first_arguments(*workers.keyboard_log), texts({ "⌨️ 热键模式切换: swap → spot" }));
        QStringList logged = fixture.log.messages();
        // Looks for single lines, so their order and any lines between them are left open. The
        // pair is handed over even when it is unchanged, hence "BTC-USDT -> BTC-USDT".
        for (const char* line : { "🔄 [模式切换] 切换到现货模式 | 旧模式: SWAP -> 新模式: SPOT",
                 "🔄 [模式切换] data_worker模式已切换: SWAP -> SPOT",
                 "🔄 [DataWorker] 现货inst_id已设置: BTC-USDT -> BTC-USDT | 当前模式: SPOT",
                 "🔄 [模式切换] 现货模式：已设置spot_inst_id为 BTC-USDT" })
            QVERIFY2(logged.contains(QString::fromUtf8(line)), line);
        QVERIFY(!logged.contains(QStringLiteral("🔄 [模式切换] data_worker未连接，无法切换模式")));

        fixture.log.clear();
        workers.keyboard_log->clear();
        // Both states are changed behind the panel's back, to different coins. SOL after the
        // switch then proves that the instrument is read from the swap state at that moment,
        // neither remembered from the start (BTC) nor derived from the spot pair (ETH).
        window->spot_state->inst_id = "ETH-USDT";
        window->state->inst_id = "SOL-USDT-SWAP";
        window->mode_tab->setCurrentIndex(0);
        QCOMPARE(workers.data->mode(), std::string("SWAP"));
        QCOMPARE(first_arguments(*workers.keyboard_log), texts({ "⌨️ 热键模式切换: spot → swap" }));
        logged = fixture.log.messages();
        QVERIFY(logged.contains(QStringLiteral("🔄 [模式切换] data_worker模式已切换: SPOT -> SWAP")));
        QVERIFY(logged.contains(QStringLiteral("🔄 [模式切换] 合约模式：已设置inst_id为 SOL-USDT-SWAP")));
        QCOMPARE(window->context_panel->get_current_inst(), QStringLiteral("SOL-USDT-SWAP"));
    }

    // An empty spot pair is neither selected nor handed over, with a warning.
    void empty_pair_with_workers()
    {
        WindowFixture fixture;
        auto window = fixture.make_window();
        Workers workers = install_workers(*window);
        // Cleared after the window has been made, so that loading cannot fill it again before the
        // switch.
        window->spot_state->inst_id.clear();
        fixture.log.clear();
        window->mode_tab->setCurrentIndex(1);
        const QStringList logged = fixture.log.messages();
        QVERIFY(logged.contains(QStringLiteral("🔄 [模式切换] 现货模式：spot_state.inst_id为空，无法设置")));
        // filter keeps the lines containing the text; none left means that the data worker logged
        // no new spot pair.
        QVERIFY(logged.filter(QStringLiteral("现货inst_id已设置")).isEmpty());
        QCOMPARE(window->spot_state->inst_id, std::string());
    }

    // A saved "SPOT" selects the tab while loading: the switch runs once, from SPOT to SPOT, hands nothing to a
    // worker and shows the spot favourites; the trader's later switch is a full one.
    void from_spot_preferences()
    {
        WindowFixture fixture;
        // Written before the window is made, because the preferences are read while it is being
        // built.
        fixture.write_prefs(
            "{\"current_mode\": \"SPOT\", \"spot_favorite_instruments\": [\"ETH-USDT\", \"BTC-USDT\"]}");
        auto window = fixture.make_window();
        QCOMPARE(fixture.count(QStringLiteral("🔄 [模式切换] 切换到现货模式 | 旧模式: SPOT -> 新模式: SPOT")), 1);
        QCOMPARE(
            observe(*window, fixture, QStringLiteral("combo")), QStringLiteral("★ ETH-USDT|★ BTC-USDT|──────────"));
        // BTC-USDT is selected although ETH-USDT comes first, so the order of the favourites does
        // not decide the selection.
        QCOMPARE(window->context_panel->get_current_inst(), QStringLiteral("BTC-USDT"));

        Workers workers = install_workers(*window);
        fixture.log.clear();
        window->mode_tab->setCurrentIndex(0);
        QCOMPARE(workers.data->mode(), std::string("SWAP"));
        QVERIFY(
            fixture.log.messages().contains(QStringLiteral("🔄 [模式切换] 合约模式：已设置inst_id为 BTC-USDT-SWAP")));
    }

    // A selection in the context panel goes to the current mode's state and worker, is saved and logged; the
    // other mode is left alone.
    void instrument_change_data()
    {
        // "expect" holds key=value checks separated by "|". "logged" holds lines that must appear
        // in this order, with other lines allowed between them.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("worker");
        QTest::addColumn<QString>("expect");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("swap, disconnected")
            << 0 << false << "swap_inst=ETH-USDT-SWAP|spot_inst=BTC-USDT|file_swap_inst=ETH-USDT-SWAP"
            << texts({ "偏好已保存", "切换币种 (SWAP): ETH-USDT-SWAP" });
        QTest::newRow("swap, with a worker")
            << 0 << true << "swap_inst=ETH-USDT-SWAP|spot_inst=BTC-USDT"
            << texts({ "🔄 [DataWorker] 合约inst_id已设置: BTC-USDT-SWAP -> ETH-USDT-SWAP | 当前模式: SWAP",
                   "切换币种 (SWAP): ETH-USDT-SWAP" });
        QTest::newRow("spot, with a worker")
            << 1 << true << "spot_inst=ETH-USDT|swap_inst=BTC-USDT-SWAP|file_spot_inst=ETH-USDT"
            << texts({ "🔄 [DataWorker] 现货inst_id已设置: BTC-USDT -> ETH-USDT | 当前模式: SPOT",
                   "切换币种 (SPOT): ETH-USDT" });
    }
    void instrument_change()
    {
        QFETCH(int, tab);
        QFETCH(bool, worker);
        QFETCH(QString, expect);
        QFETCH(QStringList, logged);
        WindowFixture fixture;
        auto window = fixture.make_window();
        // In the disconnected row this stays empty, with null pointers, and nothing is put into
        // the session.
        Workers workers;
        if (worker)
            workers = install_workers(*window);
        // For tab 0 this is already the current index, so no switch takes place; for tab 1 the
        // full switch to spot runs first.
        window->mode_tab->setCurrentIndex(tab);
        // Comes after the tab switch, which logs its own instrument lines, so that only the
        // selection below is judged.
        fixture.log.clear();
        // The second entry is the second favourite, shown with its star.
        window->context_panel->inst_combo->setCurrentIndex(1);
        const QString wrong = first_mismatch(*window, fixture, expect.split(QLatin1Char('|')));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        const QStringList messages = fixture.log.messages();
        // Starting at -1 makes the first search begin at index 0.
        qsizetype at = -1;
        for (const QString& line : logged) {
            // Searching from the place after the last hit enforces the order: hits at 0 and 3 mean
            // searches from 0 and then from 1. A missing line gives -1, which is never greater
            // than `at`, so the check fails even for the first line.
            const qsizetype found = messages.indexOf(line, at + 1);
            QVERIFY2(found > at, qPrintable(line));
            at = found;
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestModeSwitch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mode_switch.moc"
