// Runs on a private Xvfb, registered twice: with Xvfb's stock keymap (XKB rules "evdev", as every Debian and
// Ubuntu desktop has it: the keys F13..F24 carry XF86Tools, XF86Launch5, ... or no keysym at all) and with
// F13..F21 mapped to the key codes 191..199 by xmodmap.  xdotool types through XTEST, by key code, so the same
// physical keys are pressed on both keymaps.
#include <QKeyEvent>
#include <QKeySequence>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/keyboard_worker.h"
#include "platform/key_hook_x11.h"
#include "support/observed_key_hook.h"
#include "support/text_list.h"
#include "support/xtest_keys.h"

using namespace corvane;
using corvane::test::ObservedHook;

namespace {

// The window in focus: records the keys that reach it.
class KeyWindow : public QWidget {
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys << QStringLiteral("press ") + QKeySequence(event->key()).toString();
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!event->isAutoRepeat())
            keys << QStringLiteral("release ") + QKeySequence(event->key()).toString();
    }
};

// Key events seen by a hook callback, which runs on the hook's thread.
class Seen {
public:
    KeyCallback callback()
    {
        return [this](const KeyEvent& event) {
            std::lock_guard lock(_mutex);
            _events << QString::fromUtf8(event.name.data(), qsizetype(event.name.size())) + QLatin1Char(' ')
                    + QString::number(event.scan_code) + QLatin1Char(' ')
                    + QString::fromUtf8(event.direction.data(), qsizetype(event.direction.size()));
        };
    }
    QStringList events() const
    {
        std::lock_guard lock(_mutex);
        return _events;
    }

private:
    mutable std::mutex _mutex;
    QStringList _events;
};

int run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

QString output_of(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// F13 and F14 by their key codes: "open_long" in the default table.
const QStringList f13_f14 = texts({ "keydown", "191", "keydown", "192", "keyup", "192", "keyup", "191" });

} // namespace

class TestKeyHookX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString keymap = output_of(QStringLiteral("xmodmap"), texts({ "-pke" }));
        QVERIFY(keymap.contains(QStringLiteral("keycode 191 =")));
        _remapped = keymap.contains(QStringLiteral("keycode 191 = F13 "));
        qInfo("keymap: %s", _remapped ? "F13..F21 mapped by xmodmap" : "the server's stock keymap");
        // What the window in focus makes of F13 and F14: the keysyms of the keymap.
        const QString first = QKeySequence(_remapped ? Qt::Key_F13 : Qt::Key_Tools).toString();
        const QString second = QKeySequence(_remapped ? Qt::Key_F14 : Qt::Key_Launch5).toString();
        _window_keys = QStringList { QStringLiteral("press ") + first, QStringLiteral("press ") + second,
            QStringLiteral("release ") + second, QStringLiteral("release ") + first };
    }

    void init()
    {
        _window = std::make_unique<KeyWindow>();
        _window->resize(200, 100);
        _window->show();
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }
    void cleanup() { _window.reset(); }

    void reports_every_key_and_passes_it_on()
    {
        X11KeyHook hook;
        Seen seen;
        hook.install(seen.callback());
        QCOMPARE(run(QStringLiteral("xdotool"), f13_f14), 0);
        const QStringList expected = texts({ "f13 191 down", "f14 192 down", "f14 192 up", "f13 191 up" });
        QTRY_COMPARE(seen.events(), expected);
        QTRY_COMPARE(_window->keys, _window_keys);

        // Once removed, the hook reports nothing more: a second hook sees the next key, the first does not.
        hook.remove_all();
        X11KeyHook second;
        Seen seen_second;
        second.install(seen_second.callback());
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "193" })), 0);
        QTRY_COMPARE(seen_second.events(), texts({ "f15 193 down", "f15 193 up" }));
        QCOMPARE(seen.events(), expected);
    }

    // The same physical keys carry the same names on both keymaps.
    void names_keys_data()
    {
        QTest::addColumn<int>("keycode");
        QTest::addColumn<QString>("name");
        QTest::newRow("F13: XF86Tools on the stock keymap") << 191 << QStringLiteral("f13");
        QTest::newRow("F14: XF86Launch5 on the stock keymap") << 192 << QStringLiteral("f14");
        QTest::newRow("F19: no keysym on the stock keymap") << 197 << QStringLiteral("f19");
        QTest::newRow("F21: XF86TouchpadToggle on the stock keymap") << 199 << QStringLiteral("f21");
        QTest::newRow("F22: XF86TouchpadOn on both keymaps") << 200 << QStringLiteral("f22");
        QTest::newRow("F24: no keysym on either keymap") << 202 << QStringLiteral("f24");
        QTest::newRow("F1") << 67 << QStringLiteral("f1");
        QTest::newRow("letter") << 38 << QStringLiteral("a");
        QTest::newRow("modifier") << 50 << QStringLiteral("shift_l");
        QTest::newRow("multimedia key that is no function key") << 180 << QStringLiteral("xf86homepage");
        QTest::newRow("key with neither keysym nor function key name") << 183 << QString();
    }
    void names_keys()
    {
        QFETCH(int, keycode);
        QFETCH(QString, name);
        X11KeyHook hook;
        Seen seen;
        hook.install(seen.callback());
        const QString code = QString::number(keycode);
        QCOMPARE(run(QStringLiteral("xdotool"), QStringList { QStringLiteral("key"), code }), 0);
        QTRY_COMPARE(seen.events(),
            QStringList({ name + QLatin1Char(' ') + code + QStringLiteral(" down"),
                name + QLatin1Char(' ') + code + QStringLiteral(" up") }));
    }

    void follows_a_changed_key_mapping()
    {
        const QString original = output_of(QStringLiteral("xmodmap"), texts({ "-pke" }))
                                     .split(QLatin1Char('\n'))
                                     .filter(QStringLiteral("keycode 199 ="))
                                     .value(0);
        X11KeyHook hook;
        Seen seen;
        hook.install(seen.callback());
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "199" })), 0);
        QTRY_COMPARE(seen.events().size(), 2);
        // A function keysym that a remapping puts on a key names it, also on a key the keymap calls F21.
        QCOMPARE(run(QStringLiteral("xmodmap"), texts({ "-e", "keycode 199 = F22" })), 0);
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "199" })), 0);
        QCOMPARE(run(QStringLiteral("xmodmap"), QStringList { QStringLiteral("-e"), original }), 0);
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "199" })), 0);
        QTRY_COMPARE(seen.events(),
            texts({ "f21 199 down", "f21 199 up", "f22 199 down", "f22 199 up", "f21 199 down", "f21 199 up" }));
    }

    // Another keyboard description moves the function keys to other key codes (XKB rules "xorg": F13 is 118,
    // 191 an unnamed key); the names follow it, and follow it back.
    void follows_a_new_keyboard_description()
    {
        if (_remapped)
            QSKIP("needs the stock keymap, which it restores afterwards");
        X11KeyHook hook;
        Seen seen;
        hook.install(seen.callback());
        const QStringList xorg = texts({ "-rules", "xorg", "-model", "pc105", "-layout", "us" });
        const QStringList evdev = texts({ "-rules", "evdev", "-model", "pc105", "-layout", "us" });
        QCOMPARE(run(QStringLiteral("setxkbmap"), xorg), 0);
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "118", "key", "191" })), 0);
        QCOMPARE(run(QStringLiteral("setxkbmap"), evdev), 0);
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "191" })), 0);
        QTRY_COMPARE(seen.events(),
            texts({ "f13 118 down", "f13 118 up", " 191 down", " 191 up", "f13 191 down", "f13 191 up" }));
    }

    void worker_fires_on_the_desktop_hook()
    {
        auto hook = std::make_shared<ObservedHook>();
        KeyboardWorker worker(hook);
        QStringList actions;
        QStringList logs;
        connect(&worker, &KeyboardWorker::action_triggered, this, [&](const QString& action) { actions << action; });
        connect(&worker, &KeyboardWorker::log_message, this,
            [&](const QString& message, const QString&) { logs << message; });
        worker.start();
        QTRY_VERIFY(hook->installed);

        QCOMPARE(run(QStringLiteral("xdotool"), f13_f14), 0);
        QTRY_COMPARE(actions, texts({ "open_long" }));
        QTRY_COMPARE(_window->keys, _window_keys);
        worker.stop();
        QVERIFY(!hook->installed);
        QTRY_COMPARE(logs,
            texts({ "⌨️ 键盘监听线程启动", "🎯 热键触发 [swap]: f13 + f14 → open_long",
                "⌨️ 键盘监听线程停止" }));
        QCOMPARE(actions, texts({ "open_long" }));
    }

    // Nothing has the focus, so no client receives the keys, and nothing else the server sends carries the
    // recorded keys along: the hook alone must get them handed over.  The keys go straight through XTEST (xdotool
    // waits for a reply after each key, and that reply would carry them along).
    void worker_fires_with_nothing_focused()
    {
        _window.reset();
        test::XTestKeys keys;
        std::string error;
        QVERIFY2(keys.open(error), error.c_str());
        keys.focus_nothing();
        // The first key of a device that did not type last changes the core keyboard's source, which the server
        // announces to Qt's own connection; type one before the hook is installed, so that no chord does.
        keys.press(191);
        keys.release(191);
        keys.round_trip();
        auto hook = std::make_shared<ObservedHook>();
        KeyboardWorker worker(hook);
        QStringList actions;
        connect(&worker, &KeyboardWorker::action_triggered, this, [&](const QString& action) { actions << action; });
        worker.start();
        QTRY_VERIFY(hook->installed);

        // F13+F14, then F13+F15: "open_long", "open_short".
        for (unsigned second : { 192u, 193u }) {
            keys.press(191);
            keys.press(second);
            keys.release(second);
            keys.release(191);
        }
        QTRY_COMPARE_WITH_TIMEOUT(actions, texts({ "open_long", "open_short" }), 10000);
        worker.stop();
        QCOMPARE(actions, texts({ "open_long", "open_short" }));
    }

    void platform_hook_is_x11_on_a_display()
    {
        QVERIFY(dynamic_cast<X11KeyHook*>(make_platform_key_hook().get()) != nullptr);
    }

    void unreachable_display_is_an_error()
    {
        X11KeyHook hook(":987");
        Seen seen;
        QVERIFY_THROWS_EXCEPTION(KeyHookError, hook.install(seen.callback()));
        hook.remove_all();
    }

private:
    std::unique_ptr<KeyWindow> _window;
    bool _remapped = false;
    QStringList _window_keys; // what the window in focus receives for F13+F14
};

QTEST_MAIN(TestKeyHookX11)
#include "test_key_hook_x11.moc"
