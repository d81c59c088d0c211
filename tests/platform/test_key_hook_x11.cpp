// Runs on a private Xvfb with F13..F21 mapped to key codes 191..199; xdotool types through XTEST.
#include <QKeyEvent>
#include <QKeySequence>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/keyboard_worker.h"
#include "platform/key_hook_x11.h"
#include "support/text_list.h"

using namespace corvane;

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

// The real X11 hook, telling the test when the worker's install has returned.
class ObservedHook : public KeyHook {
public:
    void install(KeyCallback callback) override
    {
        _hook.install(std::move(callback));
        installed = true;
    }
    void remove_all() override
    {
        _hook.remove_all();
        installed = false;
    }
    std::atomic<bool> installed { false };

private:
    X11KeyHook _hook;
};

int run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

const QStringList f13_f14 = texts({ "keydown", "F13", "keydown", "F14", "keyup", "F14", "keyup", "F13" });

} // namespace

class TestKeyHookX11 : public QObject {
    Q_OBJECT
private slots:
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
        QTRY_COMPARE(_window->keys, texts({ "press F13", "press F14", "release F14", "release F13" }));

        // Once removed, the hook reports nothing more: a second hook sees the next key, the first does not.
        hook.remove_all();
        X11KeyHook second;
        Seen seen_second;
        second.install(seen_second.callback());
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "F15" })), 0);
        QTRY_COMPARE(seen_second.events(), texts({ "f15 193 down", "f15 193 up" }));
        QCOMPARE(seen.events(), expected);
    }

    void follows_a_changed_key_mapping()
    {
        X11KeyHook hook;
        Seen seen;
        hook.install(seen.callback());
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "F21" })), 0);
        QTRY_COMPARE(seen.events().size(), 2);
        QCOMPARE(run(QStringLiteral("xmodmap"), texts({ "-e", "keycode 199 = F22" })), 0);
        QCOMPARE(run(QStringLiteral("xdotool"), texts({ "key", "F22" })), 0);
        QCOMPARE(run(QStringLiteral("xmodmap"), texts({ "-e", "keycode 199 = F21" })), 0);
        QTRY_COMPARE(seen.events(), texts({ "f21 199 down", "f21 199 up", "f22 199 down", "f22 199 up" }));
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
        QTRY_COMPARE(_window->keys, texts({ "press F13", "press F14", "release F14", "release F13" }));
        worker.stop();
        QVERIFY(!hook->installed);
        QTRY_COMPARE(logs,
            texts({ "⌨️ 键盘监听线程启动", "🎯 热键触发 [swap]: f13 + f14 → open_long",
                "⌨️ 键盘监听线程停止" }));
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
};

QTEST_MAIN(TestKeyHookX11)
#include "test_key_hook_x11.moc"
