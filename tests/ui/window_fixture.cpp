/*
 * Stands in for the people and services around the main window so that a test can drive it and
 * then check what it did. The host overrides and the probe window's slots only append text to
 * lists, in call order, and return at once. The fixture supplies the preferences file and the
 * credential record that a window starts from, and the options tie a window to those and to the
 * host. After the action, first_mismatch walks a table of expectations and asks observe for each
 * key, which reads the live widgets, the states or the file again.
 */
#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include "core/spot_trade_state.h"
#include "core/trade_state.h"
#include "platform/scripted_key_hook.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"

namespace corvane::test {

using Json = nlohmann::ordered_json;

void RecordingHost::show_status(const QString& message, int timeout_ms)
{
    statuses << QStringLiteral("%1|%2").arg(message).arg(timeout_ms);
}

// Returns at once instead of opening a modal box, so a test never waits for a click. Warnings and
// critical boxes go to the same list, which keeps their order relative to each other; the parent
// is dropped.
void RecordingHost::show_warning(QWidget*, const QString& title, const QString& text)
{
    boxes.push_back({ QStringLiteral("warning"), title, text });
}

void RecordingHost::show_critical(QWidget*, const QString& title, const QString& text)
{
    boxes.push_back({ QStringLiteral("critical"), title, text });
}

// The class name is recorded before the answer runs, so a dialog is listed even when the answer
// rejects it or opens another one. The caller gets the answer's return value, not the dialog's own
// result, so an answer that fills in and accepts a dialog must also return QDialog::Accepted.
int RecordingHost::run_dialog(QDialog& dialog)
{
    dialogs << QString::fromLatin1(dialog.metaObject()->className());
    return answer ? answer(dialog) : int(QDialog::Rejected);
}

// The base slot is not called, so nothing goes out to a service. The co_return is what makes the
// body a coroutine; a QCoro task starts running when it is called and nothing here suspends, so
// the call is already recorded when the caller gets the task back, awaited or not. The other task
// slots below work the same way.
QCoro::Task<> ProbeWindow::connect_api()
{
    calls << QStringLiteral("connect_api()");
    co_return;
}

QCoro::Task<> ProbeWindow::disconnect_api()
{
    calls << QStringLiteral("disconnect_api()");
    co_return;
}

QCoro::Task<> ProbeWindow::place_order(QString side, QString pos_side)
{
    calls << QStringLiteral("place_order(%1,%2)").arg(side, pos_side);
    co_return;
}

QCoro::Task<> ProbeWindow::cancel_last_order()
{
    calls << QStringLiteral("cancel_last_order()");
    co_return;
}

QCoro::Task<> ProbeWindow::cancel_all_orders()
{
    calls << QStringLiteral("cancel_all_orders()");
    co_return;
}

QCoro::Task<> ProbeWindow::execute_strategy(QString strategy_type, double high, double low)
{
    // The doubles are written in the default 'g' form with six significant digits: 65000.5 stays
    // "65000.5", but 1234567 becomes "1.23457e+06". Expected texts must be written in that form.
    calls << QStringLiteral("execute_strategy(%1,%2,%3)").arg(strategy_type).arg(high).arg(low);
    co_return;
}

QCoro::Task<> ProbeWindow::spot_execute_strategy(QString strategy_type, double high, double low)
{
    calls << QStringLiteral("spot_execute_strategy(%1,%2,%3)").arg(strategy_type).arg(high).arg(low);
    co_return;
}

QCoro::Task<> ProbeWindow::spot_buy()
{
    calls << QStringLiteral("spot_buy()");
    co_return;
}

QCoro::Task<> ProbeWindow::spot_sell()
{
    calls << QStringLiteral("spot_sell()");
    co_return;
}

QCoro::Task<> ProbeWindow::spot_buy_all()
{
    calls << QStringLiteral("spot_buy_all()");
    co_return;
}

QCoro::Task<> ProbeWindow::spot_sell_all()
{
    calls << QStringLiteral("spot_sell_all()");
    co_return;
}

QCoro::Task<> ProbeWindow::spot_cancel_last_order()
{
    calls << QStringLiteral("spot_cancel_last_order()");
    co_return;
}

QCoro::Task<> ProbeWindow::spot_cancel_all_orders()
{
    calls << QStringLiteral("spot_cancel_all_orders()");
    co_return;
}

// From here on the slots are plain functions, so the record is made in an ordinary call with no
// task to await.
void ProbeWindow::on_margin_mode_clicked()
{
    calls << QStringLiteral("on_margin_mode_clicked()");
}

void ProbeWindow::on_leverage_clicked()
{
    calls << QStringLiteral("on_leverage_clicked()");
}

void ProbeWindow::show_favorite_instruments_dialog()
{
    calls << QStringLiteral("show_favorite_instruments_dialog()");
}

void ProbeWindow::on_hedge_execute(const QString& direction, int ratio)
{
    calls << QStringLiteral("on_hedge_execute(%1,%2)").arg(direction).arg(ratio);
}

void ProbeWindow::_on_close_long_clicked()
{
    calls << QStringLiteral("_on_close_long_clicked()");
}

void ProbeWindow::_on_close_short_clicked()
{
    calls << QStringLiteral("_on_close_short_clicked()");
}

WindowFixture::WindowFixture() = default;

void WindowFixture::write_prefs(const QByteArray& bytes) const
{
    // The file lies in a config subfolder that a new temporary directory does not have, and
    // opening a file for writing does not create its folder. mkpath also succeeds when the folder
    // is already there, so repeated writes work, and Truncate leaves nothing of a longer earlier
    // text.
    QDir().mkpath(QFileInfo(prefs_path()).absolutePath());
    QFile file(prefs_path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray WindowFixture::read_prefs() const
{
    QFile file(prefs_path());
    // The marker tells a missing file from an empty one, which reads as an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    return file.readAll();
}

void WindowFixture::store_record(const char* api_key, const char* secret_key, const char* passphrase)
{
    const Json entry { { "api_key", api_key }, { "secret_key", secret_key }, { "passphrase", passphrase } };
    // The record goes straight to the inner store, not through the wrapper that the window is
    // given. It is one JSON text under one entry name, with the members in the order listed above,
    // since ordered_json keeps insertion order.
    store.inner.write(StoredCredentials::entry_name(), QString::fromStdString(entry.dump()));
}

// The store and the host are passed as bare pointers to the fixture's members, so the fixture must
// outlive the windows built from these options. The hook factory makes a new scripted hook on each
// call, so no hook is shared between windows.
MainWindowOptions WindowFixture::options()
{
    MainWindowOptions options;
    options.prefs_file = prefs_path();
    options.credential_store = &store;
    options.key_hook_factory = [] { return std::make_shared<ScriptedKeyHook>(); };
    options.host = &host;
    options.configure_logging = false;
    return options;
}

int WindowFixture::count(const QString& message) const
{
    // Only whole messages that are equal count, not ones that merely contain the text, and repeats
    // are counted separately.
    return int(log.messages().count(message));
}

namespace {

QString compact(const Json& value)
{
    return QString::fromStdString(value.dump());
}

QString file_member(const WindowFixture& fixture, const QString& member)
{
    const QByteArray bytes = fixture.read_prefs();
    const Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded())
        return QStringLiteral("<unreadable>");
    if (member.isEmpty())
        return compact(document);
    // On a document that is not an object, find returns end, so the result is "<absent>" and not
    // an error. A text member is dumped with its quotes: a stored abc is reported as "abc" in
    // quotes, while a number or true comes bare.
    const auto it = document.find(member.toStdString());
    return it == document.end() ? QStringLiteral("<absent>") : compact(*it);
}

QString strategy_of(const StrategyPanel& panel)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(panel.get_price_mode())
        .arg(panel.get_symmetric_ratio())
        .arg(panel.get_upper_ratio())
        .arg(panel.get_lower_ratio())
        .arg(panel.get_strategy_type());
}

} // namespace

// Reads the window at the moment of the call and keeps nothing between calls. Keys are compared
// whole and case-sensitively, apart from the "file:" prefix.
QString observe(MainWindow& window, const WindowFixture& fixture, const QString& key)
{
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    if (key == QLatin1String("mode"))
        return QString::fromLatin1(mode_name(window.current_mode()));
    if (key == QLatin1String("tab"))
        return QString::number(window.mode_tab->currentIndex());
    if (key == QLatin1String("swap_inst"))
        return text(window.state->inst_id);
    if (key == QLatin1String("spot_inst"))
        return text(window.spot_state->inst_id);
    if (key == QLatin1String("shown_inst"))
        return window.context_panel->get_current_inst();
    if (key == QLatin1String("combo")) {
        QStringList entries;
        for (int i = 0; i < window.context_panel->inst_combo->count(); ++i)
            entries << window.context_panel->inst_combo->itemText(i);
        return entries.join(QLatin1Char('|'));
    }
    if (key == QLatin1String("ratio"))
        return QString::number(window.sizing_panel->get_ratio());
    if (key == QLatin1String("spot_buy"))
        return QString::number(window.spot_sizing_panel->get_buy_ratio());
    if (key == QLatin1String("spot_sell"))
        return QString::number(window.spot_sizing_panel->get_sell_ratio());
    if (key == QLatin1String("hedge"))
        return QStringLiteral("%1/%2")
            .arg(window.hedge_panel->long_radio->isChecked() ? QStringLiteral("long") : QStringLiteral("short"))
            .arg(window.hedge_panel->slider->value());
    if (key == QLatin1String("badge"))
        return window.env_label->text();
    if (key == QLatin1String("badge_style"))
        return window.env_label->styleSheet();
    if (key == QLatin1String("indicator_style"))
        return window.status_indicator->styleSheet();
    if (key == QLatin1String("fixed_size"))
        return QString::number(window.state->fixed_size);
    if (key == QLatin1String("margin"))
        return text(window.state->margin_mode);
    if (key == QLatin1String("user_margin"))
        return text(window.state->user_selected_margin_mode());
    if (key == QLatin1String("panel_margin"))
        return window.context_panel->get_margin_mode();
    if (key == QLatin1String("simulated"))
        return window.api_config().simulated ? QStringLiteral("true") : QStringLiteral("false");
    if (key == QLatin1String("api_key"))
        return text(window.api_config().credentials.api_key);
    if (key == QLatin1String("secret_key"))
        return text(window.api_config().credentials.secret_key);
    if (key == QLatin1String("passphrase"))
        return text(window.api_config().credentials.passphrase);
    if (key == QLatin1String("swap_favorites"))
        return window.favorite_instruments().join(QLatin1Char(','));
    if (key == QLatin1String("spot_favorites"))
        return window.spot_favorite_instruments().join(QLatin1Char(','));
    if (key == QLatin1String("hotkey_modes")) {
        QStringList modes;
        for (const auto& [mode, actions] : window.hotkeys().items())
            modes << text(mode);
        return modes.join(QLatin1Char(','));
    }
    if (key == QLatin1String("strategy"))
        return strategy_of(*window.strategy_panel);
    if (key == QLatin1String("spot_strategy"))
        return strategy_of(*window.spot_strategy_panel);
    if (key == QLatin1String("status"))
        return window.statusBar()->currentMessage();
    if (key == QLatin1String("file"))
        return file_member(fixture, {});
    // The prefix is five characters long, so "file:trading" asks for the member trading. With
    // nothing after the colon the member is empty and the whole document comes back.
    if (key.startsWith(QLatin1String("file:")))
        return file_member(fixture, key.mid(5));
    if (key == QLatin1String("file_swap_inst") || key == QLatin1String("file_spot_inst")) {
        const QString member
            = key == QLatin1String("file_swap_inst") ? QStringLiteral("trading") : QStringLiteral("spot_trading");
        const std::string state = file_member(fixture, member).toStdString();
        const Json parsed = Json::parse(state, nullptr, false);
        // When the member is missing or the file is unreadable, the text parsed above is a marker
        // in angle brackets, which gives a discarded value and so "<absent>". The contains check
        // has to come before the index, because reading a missing key of a const JSON object is
        // undefined. A stored inst_id that is not text makes get throw.
        return parsed.is_object() && parsed.contains("inst_id") ? text(parsed["inst_id"].get<std::string>())
                                                                : QStringLiteral("<absent>");
    }
    if (key == QLatin1String("bad")) {
        QFile file(fixture.backup_path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
    // A misspelt key gives a text that names it, so the row fails with the reason in its message
    // instead of passing unnoticed.
    return QStringLiteral("<unknown key %1>").arg(key);
}

QString first_mismatch(MainWindow& window, const WindowFixture& fixture, const QStringList& expected)
{
    for (const QString& item : expected) {
        // The split is at the first equals sign, so the value may hold more of them, but a key may
        // not. An item without one gives -1, and then both left and mid return the whole item,
        // which becomes key and expected value alike.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = item.left(eq);
        const QString want = item.mid(eq + 1);
        const QString got = observe(window, fixture, key);
        if (got != want)
            return QStringLiteral("%1: expected \"%2\", got \"%3\"").arg(key, want, got);
    }
    return {};
}

} // namespace corvane::test
