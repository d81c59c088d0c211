// Runs on a private Xvfb with the stock keymap, as every desktop has it: a real F13+F14 chord, typed through
// XTEST by key code, goes through the X11 key hook of the connected window's hotkey worker and its dispatch to
// the open-long button, whose click starts the market order.

#include <QApplication>
#include <QProcess>
#include <QTest>

#include "exchange_fixture.h"
#include "support/observed_key_hook.h"
#include "support/text_list.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Records the market order that the open-long button starts.
class OrderProbe : public MainWindow {
public:
    using MainWindow::MainWindow;
    QCoro::Task<> place_order(QString side, QString pos_side) override
    {
        orders << side + QLatin1Char(',') + pos_side;
        co_return;
    }
    QStringList orders;
};

} // namespace

class TestWindowHotkeysX11 : public QObject {
    Q_OBJECT
private slots:
    void chord_presses_open_long()
    {
        ExchangeFixture fixture;
        auto hook = std::make_shared<ObservedHook>();
        MainWindowOptions options = fixture.options();
        options.key_hook_factory = [hook] { return hook; };
        OrderProbe window(options);
        window.show();
        QVERIFY(fixture.wait_for_log(QStringLiteral("API 连接成功")));
        QVERIFY(fixture.wait_for([&] { return hook->installed.load(); }));

        const QStringList f13_f14 = texts({ "keydown", "191", "keydown", "192", "keyup", "192", "keyup", "191" });
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), f13_f14), 0);

        QVERIFY(fixture.wait_for_log(QStringLiteral("热键触发: open_long (模式: SWAP)")));
        QVERIFY(fixture.wait_for([&] { return !window.orders.isEmpty(); }));
        QCOMPARE(window.orders, texts({ "buy,long" }));
        QVERIFY(fixture.log.contains(QStringLiteral("🎯 热键触发 [swap]: f13 + f14 → open_long")));
        window.close();
        QVERIFY(!hook->installed);
    }
};

QTEST_MAIN(TestWindowHotkeysX11)
#include "test_window_hotkeys_x11.moc"
