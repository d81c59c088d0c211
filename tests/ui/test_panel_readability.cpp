// Every text of the panels and dialogs shows whole at the window's width, with realistic values: no label,
// button, radio, tab or chooser cuts its text, and a manual price field shows a ten-character price. The test is
// built twice: with the shipped English language file and with the Chinese texts of the test data. Widths are
// compared with the metrics of each widget's own font, so the checks hold whatever fonts the machine has.
//
// With CORVANE_SCREENSHOT_DIR set, every scene is also saved there as a PNG, for a person to look at.

#include <fstream>
#include <functional>
#include <vector>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "platform/memory_credential_store.h"
#include "ui/dialogs/favorite_instruments_dialog.h"
#include "ui/main_window.h"
#include "ui/shell/spot_page.h"
#include "ui/shell/swap_page.h"
#include "ui/shell/window_header.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/leverage_dialog.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"

using namespace corvane;

namespace {

// The window is 380 px wide and its main layout keeps 15 px on either side.
constexpr int panel_width = 350;

const bool english = QLatin1String(CORVANE_PANEL_LANGUAGE) == QLatin1String("en");

nlohmann::ordered_json read_json(const char* path)
{
    std::ifstream in(path);
    return nlohmann::ordered_json::parse(in);
}

void load_texts()
{
    if (english) {
        LanguageManager::initialize(CORVANE_SOURCE_DIR "/i18n/config/en_US.json");
        return;
    }
    // The Chinese texts of the swap panels and of the spot panels and dialogs, as one file.
    nlohmann::ordered_json texts = read_json(CORVANE_TEST_DATA_DIR "/ui/swap_panels.json");
    texts.merge_patch(read_json(CORVANE_TEST_DATA_DIR "/ui/panel_texts.json"));
    texts.merge_patch(read_json(CORVANE_TEST_DATA_DIR "/ui/header_texts.json"));
    LanguageManager::initialize_from(std::move(texts));
}

const QStringList swap_instruments { QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("DOGE-USDT-SWAP"),
    QStringLiteral("ETH-USDT-SWAP"), QStringLiteral("PEPE-USDT-SWAP"), QStringLiteral("SOL-USDT-SWAP") };
const QStringList swap_favorites { QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("ETH-USDT-SWAP"),
    QStringLiteral("SOL-USDT-SWAP") };

// A scene is a panel filled with realistic values, placed at the window's width, or a dialog at its own size.
struct Scene {
    const char* name;
    std::function<QWidget*()> build;
    bool is_panel = true;
};

ContextPanel* swap_context(double ct_val, const QString& margin_mode, int lever_long, int lever_short)
{
    auto* panel = new ContextPanel;
    panel->set_instruments(swap_instruments);
    panel->set_favorites(swap_favorites);
    panel->set_current_inst(QStringLiteral("BTC-USDT-SWAP"));
    panel->update_price(98765.4321, true);
    panel->set_margin_mode(margin_mode);
    panel->update_leverage(lever_long, lever_short, margin_mode, true, ct_val, false);
    return panel;
}

// The window's header in one of the forms a connection gives it.
WindowHeader* header_in(const char* form)
{
    auto* header = new WindowHeader;
    const QLatin1String name(form);
    if (name == QLatin1String("connecting"))
        header->show_connecting();
    else if (name == QLatin1String("demo"))
        header->show_connected(true);
    else if (name == QLatin1String("live"))
        header->show_connected(false);
    else if (name == QLatin1String("failed"))
        header->show_failed();
    return header;
}

StrategyPanel* strategy_in(const QString& mode)
{
    auto* panel = new StrategyPanel;
    panel->set_price_mode(mode);
    panel->set_manual_prices(98765.4321, 95432.1234);
    panel->update_current_price(98765.4321);
    return panel;
}

const std::vector<Scene>& scenes()
{
    static const std::vector<Scene> all {
        { "header not connected", [] { return header_in("not connected"); } },
        { "header connecting", [] { return header_in("connecting"); } },
        { "header connected demo", [] { return header_in("demo"); } },
        { "header connected live", [] { return header_in("live"); } },
        { "header failed", [] { return header_in("failed"); } },
        { "context isolated", [] { return swap_context(0.01, QStringLiteral("isolated"), 100, 125); } },
        { "context isolated small contract",
            [] { return swap_context(0.0001, QStringLiteral("isolated"), 100, 125); } },
        { "context cross", [] { return swap_context(0.1, QStringLiteral("cross"), 100, 100); } },
        { "context spot low price",
            [] {
                auto* panel = new ContextPanel;
                panel->set_instruments({ QStringLiteral("BTC-USDT"), QStringLiteral("PEPE-USDT") });
                panel->set_favorites({ QStringLiteral("BTC-USDT") });
                panel->set_current_inst(QStringLiteral("PEPE-USDT"));
                panel->set_price_decimals(8);
                panel->update_price(0.00001234, false);
                panel->update_leverage(1, 1, QStringLiteral("cash"), false, 0.00001, true);
                return panel;
            } },
        { "sizing one line",
            [] {
                auto* panel = new SizingPanel;
                panel->update_balance(12345.67);
                panel->update_target_size(3);
                return panel;
            } },
        { "sizing isolated split",
            [] {
                auto* panel = new SizingPanel;
                panel->update_balance(12345.67);
                panel->update_target_size(1250, 1250, true);
                return panel;
            } },
        { "open position", [] { return new OpenPositionPanel; } },
        { "hedge", [] { return new HedgePanel; } },
        { "close position", [] { return new ClosePositionPanel; } },
        { "cancel", [] { return new ExecutionPanel; } },
        { "strategy symmetric", [] { return strategy_in(QStringLiteral("symmetric")); } },
        { "strategy asymmetric", [] { return strategy_in(QStringLiteral("asymmetric")); } },
        { "strategy manual", [] { return strategy_in(QStringLiteral("manual")); } },
        { "spot strategy low price",
            [] {
                auto* panel = new SpotStrategyPanel;
                panel->set_price_decimals(8);
                panel->update_current_price(0.00001234);
                panel->update_prices(0.00001259, 0.00001209);
                return panel;
            } },
        { "spot sizing",
            [] {
                auto* panel = new SpotSizingPanel;
                panel->update_all(0.5, 12345.67, 1234.56, 0.05, QStringLiteral("BTC"), QStringLiteral("USDT"));
                return panel;
            } },
        { "spot sizing many units",
            [] {
                auto* panel = new SpotSizingPanel;
                panel->update_all(
                    12345678.9, 12345.67, 1234.56, 1234567.8, QStringLiteral("PEPE"), QStringLiteral("USDT"));
                return panel;
            } },
        { "spot execution", [] { return new SpotExecutionPanel; } },
        { "leverage dialog cross", [] { return new LeverageDialog(QStringLiteral("cross"), 100, 100); }, false },
        { "leverage dialog isolated", [] { return new LeverageDialog(QStringLiteral("isolated"), 100, 125); }, false },
        { "favourites dialog", [] { return new FavoriteInstrumentsDialog(swap_favorites, swap_instruments); }, false },
        { "favourites dialog empty", [] { return new FavoriteInstrumentsDialog({}, swap_instruments); }, false },
        { "add instrument dialog", [] { return new AddInstrumentDialog(swap_instruments, swap_favorites); }, false },
    };
    return all;
}

// The window's own sheet (labels white, radios light grey on the dark background), so that screenshots show
// the panels as the trader sees them; it sets no font, so the measurements do not depend on it.
const char* const window_style = "QWidget#host { background-color: #1a1a1a; }\n"
                                 "QLabel { color: #fff; }\n"
                                 "QRadioButton { color: #ccc; }";

int longest_line(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString describe(const QWidget* widget, const QString& text)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), text);
}

QString shown_text(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return widget->objectName();
}

QString too_narrow(const QWidget* widget, const QString& text, int needed, int has)
{
    return describe(widget, text) + QStringLiteral(" needs %1 px, has %2").arg(needed).arg(has);
}

// The text, in the widget's own font, within `room` pixels; a multi-line text by its longest line.
void check_width(const QWidget* widget, const QString& text, int room, QStringList& problems)
{
    const int needed = longest_line(QFontMetrics(widget->font()), text);
    if (needed > room)
        problems << too_narrow(widget, text, needed, room);
}

// A widget cut off by an ancestor (a row wider than the panel) does not show its text either.
bool inside_ancestors(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect in_ancestor(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        if (!ancestor->rect().contains(in_ancestor))
            return false;
        if (ancestor == top)
            break;
    }
    return true;
}

void check_label(const QLabel* label, QStringList& problems)
{
    const QString text = label->text();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(label->font());
    const QRect contents = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    if (label->wordWrap()) {
        const QRect needed = metrics.boundingRect(contents, Qt::TextWordWrap | label->alignment(), text);
        if (needed.height() > contents.height() || needed.width() > contents.width())
            problems << too_narrow(label, text, needed.height(), contents.height()) + QStringLiteral(" (height)");
        return;
    }
    check_width(label, text, contents.width(), problems);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const int needed_height = lines * metrics.height();
    if (needed_height > contents.height())
        problems << too_narrow(label, text, needed_height, contents.height()) + QStringLiteral(" (height)");
}

// Buttons and radios draw their caption inside the style's contents rectangle (padding, border, indicator).
void check_button(const QAbstractButton* button, QStringList& problems)
{
    const QString text = button->text();
    if (text.isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
    const QRect contents = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents, &option, button);
    check_width(button, text, contents.width(), problems);
}

void check_tabs(const QTabBar* bar, QStringList& problems)
{
    // A bar narrower than its tabs elides the captions or scrolls them.
    if (bar->sizeHint().width() > bar->width())
        problems << too_narrow(bar, bar->tabText(0) + QStringLiteral("..."), bar->sizeHint().width(), bar->width());
}

void check_combo(const QComboBox* combo, QStringList& problems)
{
    const QString text = combo->currentText();
    if (text.isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.currentText = text;
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect field
        = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    check_width(combo, text, field.width(), problems);
}

// The room a line edit leaves its text: its contents rectangle less the text margins and the 2 px that QLineEdit
// keeps free on either side.
int text_room(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    constexpr int line_edit_margin = 2;
    return contents.marginsRemoved(edit->textMargins()).width() - 2 * line_edit_margin;
}

void check_spin(const QDoubleSpinBox* spin, QStringList& problems)
{
    const auto* edit = spin->findChild<QLineEdit*>();
    check_width(edit, edit->text(), text_room(edit), problems);
}

QStringList problems_in(const QWidget* top)
{
    QStringList problems;
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(top))
            continue;
        if (!inside_ancestors(widget, top))
            problems << describe(widget, shown_text(widget)) + QStringLiteral(" reaches outside its parent");
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            check_label(label, problems);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            check_button(button, problems);
        else if (const auto* bar = qobject_cast<const QTabBar*>(widget))
            check_tabs(bar, problems);
        else if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            check_combo(combo, problems);
        else if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(widget))
            check_spin(spin, problems);
    }
    return problems;
}

// The panel as the window holds it: at the window's content width, as tall as its layout asks.
std::unique_ptr<QWidget> host_panel(QWidget* panel)
{
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("host"));
    host->setStyleSheet(QLatin1String(window_style));
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    layout->addStretch();
    host->setFixedWidth(panel_width);
    return host;
}

void fit_height(QWidget* host)
{
    QLayout* layout = host->layout();
    layout->activate();
    const int height
        = layout->hasHeightForWidth() ? layout->totalHeightForWidth(panel_width) : layout->totalSizeHint().height();
    host->setFixedSize(panel_width, height);
    layout->activate();
}

void save_screenshot(QWidget* widget, const char* scene)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString name = QString::fromLatin1(scene).replace(QLatin1Char(' '), QLatin1Char('_'));
    QVERIFY(widget->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, QLatin1String(CORVANE_PANEL_LANGUAGE), name)));
}

} // namespace

class TestPanelReadability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { load_texts(); }

    void whole_texts_data()
    {
        QTest::addColumn<int>("scene");
        for (std::size_t i = 0; i < scenes().size(); ++i)
            QTest::newRow(scenes()[i].name) << int(i);
    }
    void whole_texts()
    {
        QFETCH(int, scene);
        const Scene& s = scenes()[std::size_t(scene)];
        QWidget* built = s.build();
        std::unique_ptr<QWidget> top = s.is_panel ? host_panel(built) : std::unique_ptr<QWidget>(built);
        // A dialog that deletes itself on close must not do so under the test's own pointer.
        top->setAttribute(Qt::WA_DeleteOnClose, false);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        if (s.is_panel)
            fit_height(top.get());
        save_screenshot(top.get(), s.name);
        const QStringList problems = problems_in(top.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    }

    // Both manual fields are shown, each with a ten-character price that stands whole.
    void manual_prices_show_ten_characters()
    {
        std::unique_ptr<QWidget> host = host_panel(strategy_in(QStringLiteral("manual")));
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        fit_height(host.get());
        const auto spins = host->findChildren<QDoubleSpinBox*>();
        QCOMPARE(spins.size(), 2);
        QStringList problems;
        for (const QDoubleSpinBox* spin : spins) {
            QVERIFY(spin->isVisibleTo(host.get()));
            QCOMPARE(spin->text().size(), 10);
            check_spin(spin, problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    }

    // The header keeps one row where its captions fit (the Chinese ones) and gives the buttons a second row
    // where they do not (the English ones); either way each button keeps its height and at least its width.
    void header_rows()
    {
        std::unique_ptr<QWidget> host = host_panel(header_in("connecting"));
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        fit_height(host.get());
        auto* header = host->findChild<WindowHeader*>();
        const int status_row = header->status_indicator->mapTo(host.get(), QPoint(0, 0)).y();
        const int buttons_row = header->connect_btn->mapTo(host.get(), QPoint(0, 0)).y();
        if (english)
            QVERIFY2(buttons_row > status_row + header->status_indicator->height() / 2,
                qPrintable(QStringLiteral("buttons at %1, status at %2").arg(buttons_row).arg(status_row)));
        else
            QVERIFY2(header->connect_btn->y() == header->settings_btn->y() && header->height() <= 40,
                qPrintable(QStringLiteral("header %1 px high").arg(header->height())));
        for (const QPushButton* button :
            { header->connect_btn, header->disconnect_btn, header->settings_btn, header->pin_btn }) {
            QCOMPARE(button->height(), 32);
            QVERIFY(button->width() >= (button == header->pin_btn ? 32 : 52));
        }
        // The connect button is as wide in every form: it does not jump while a connection comes and goes.
        const int width = header->connect_btn->width();
        for (const char* caption : { "buttons.connect", "status.connected" }) {
            header->connect_btn->setText(LanguageManager::tr_text(caption));
            QCOMPARE(header->connect_btn->width(), width);
            QStringList problems;
            check_button(header->connect_btn, problems);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
        }
    }

    // The whole window at its fixed size: each mode's page is either shown whole or scrolls to its last panel;
    // none ends below the window's bottom edge, where its last panel would be cut.
    void window_pages_reach_their_end()
    {
        QTemporaryDir dir;
        MemoryCredentialStore store;
        MainWindowOptions options;
        options.prefs_file = dir.filePath(QStringLiteral("user_prefs.json"));
        options.credential_store = &store;
        options.configure_logging = false;
        MainWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int tab = 0; tab < window.mode_tab->count(); ++tab) {
            window.mode_tab->setCurrentIndex(tab);
            QWidget* page = tab == 0 ? static_cast<QWidget*>(window.swap_panel) : window.spot_panel;
            QCoreApplication::processEvents();
            const int needed = page->minimumSizeHint().height();
            QVERIFY2(page->height() >= needed,
                qPrintable(QStringLiteral("page %1: %2 of %3 px").arg(tab).arg(page->height()).arg(needed)));
            // What shows of the page inside the window, and how far it scrolls beyond that.
            QWidget* shown = page->parentWidget() ? page->parentWidget() : page;
            const QRect in_window(shown->mapTo(&window, QPoint(0, 0)), shown->size());
            const int visible = in_window.intersected(window.centralWidget()->geometry()).height();
            auto* area = qobject_cast<QScrollArea*>(shown->parentWidget());
            const int beyond = area ? area->verticalScrollBar()->maximum() : 0;
            QVERIFY2(visible + beyond >= page->height(),
                qPrintable(QStringLiteral("page %1: %2 px shown, %3 px scroll, %4 px high")
                               .arg(tab)
                               .arg(visible)
                               .arg(beyond)
                               .arg(page->height())));
            save_screenshot(&window, tab == 0 ? "window swap" : "window spot");
        }
    }

    // The English unit brings its own blank: one blank between the size and the unit, not two.
    void english_texts_as_written()
    {
        if (!english)
            QSKIP("English texts only");
        SizingPanel sizing;
        sizing.update_target_size(3);
        QCOMPARE(sizing.size_label->text(), QStringLiteral("3 contracts"));
        sizing.update_target_size(3, 5, true);
        QCOMPARE(sizing.size_label->text(), QStringLiteral("多3 contracts\n空5 contracts"));
        std::unique_ptr<ContextPanel> context(swap_context(0.0001, QStringLiteral("isolated"), 100, 125));
        QCOMPARE(context->leverage_label->text(), QStringLiteral("Leverage: long 100x / short 125x"));
        QCOMPARE(context->ct_val_label->text(), QStringLiteral("Contract value: 0.0001"));
    }
};

QTEST_MAIN(TestPanelReadability)
#include "test_panel_readability.moc"
