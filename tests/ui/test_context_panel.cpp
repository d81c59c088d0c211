/*
 * Drives a real ContextPanel through its setters and child widgets and checks the label texts,
 * style sheets, combo entries and signals that result. Qt Test runs each slot ending in _data
 * first and then calls the slot of the same name once per row, so the rows hold the cases and the
 * slots hold the steps. Each test builds its own panel; the only state shared between tests is the
 * language texts and the default locale, both set in initTestCase. Signal spies are created after
 * a test's setup, so they count just the calls under test.
 */
#include <QAbstractItemView>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "i18n/language_manager.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/leverage_dialog.h"

using namespace corvane;

namespace {

// Compared as a whole string against the combo item between starred and plain entries, so it must
// match the panel's own text character for character.
const QString separator = QStringLiteral("──────");

// Returns the texts from top to bottom with stars and separator left in, so one list comparison
// covers order, duplicates and marks together.
QStringList entries(const ContextPanel& panel)
{
    QStringList out;
    for (int i = 0; i < panel.inst_combo->count(); ++i)
        out << panel.inst_combo->itemText(i);
    return out;
}

} // namespace

class TestContextPanel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests. The texts must be loaded before a panel exists, because
    // initial_texts expects filled labels straight after construction. The directory macro has to
    // expand to a string literal, as it is joined to the file name at compile time.
    void initTestCase()
    {
        LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/swap_panels.json");
        // Panel numbers must not follow the locale (a German locale would write 3,2500).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Checks the state before any setter has run: placeholders in the labels, cross as the
    // starting margin mode, and an empty instrument id because the combo has no entries yet.
    void initial_texts()
    {
        ContextPanel panel;
        QCOMPARE(panel.price_label->text(), QStringLiteral("--"));
        QCOMPARE(panel.leverage_label->text(), QStringLiteral("杠杆: --"));
        QCOMPARE(panel.margin_label->text(), QStringLiteral("模式: --"));
        QCOMPARE(panel.ct_val_label->text(), QStringLiteral("面值: --"));
        QCOMPARE(panel.fav_btn->text(), QStringLiteral("常用"));
        QCOMPARE(panel.get_margin_mode(), QStringLiteral("cross"));
        QCOMPARE(panel.get_current_inst(), QString());
        // The leverage label looks like a link from the start; the margin label is grey but shows the hand.
        QVERIFY(panel.leverage_label->styleSheet().contains(QStringLiteral("#4fc3f7")));
        QVERIFY(!panel.margin_label->styleSheet().contains(QStringLiteral("#4fc3f7")));
        QCOMPARE(panel.margin_label->cursor().shape(), Qt::PointingHandCursor);
    }

    // The "before" lists and the current id build the starting state, then the "after" lists are
    // applied on top of it. An empty current id means that the test makes no selection of its own.
    // The expected entries are written as displayed, with star and separator.
    void rebuild_data()
    {
        QTest::addColumn<QStringList>("fav_before");
        QTest::addColumn<QStringList>("inst_before");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("fav_after");
        QTest::addColumn<QStringList>("inst_after");
        QTest::addColumn<QStringList>("expected_entries");
        QTest::addColumn<QString>("expected_current");

        const QStringList abc { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
        QTest::newRow("no favourites: no separator, nothing starred")
            << QStringList {} << QStringList {} << QString() << QStringList {} << abc << abc << QStringLiteral("A");
        // B is in both lists and appears once, as a star; Z is in no instrument list and is still
        // offered. The plain part is therefore A and C only.
        QTest::newRow("favourites first, a non-instrument favourite kept, no duplicate")
            << QStringList {} << QStringList {} << QString() << QStringList { QStringLiteral("B"), QStringLiteral("Z") }
            << abc
            << QStringList { QStringLiteral("★ B"), QStringLiteral("★ Z"), separator, QStringLiteral("A"),
                   QStringLiteral("C") }
            << QStringLiteral("★ B");
        // The combo starts as "★ B", separator, A, C with index 0 chosen and ends as A, B, C with
        // index 1 chosen. The selection has to be carried over by bare id, since both its index
        // and its text change.
        QTest::newRow("starred current stops being a favourite")
            << QStringList { QStringLiteral("B") } << abc << QStringLiteral("B") << QStringList {} << abc << abc
            << QStringLiteral("B");
        // The reverse move: C goes from index 2 to index 0 and gains a star, yet stays the current
        // instrument.
        QTest::newRow("plain current becomes a favourite")
            << QStringList {} << abc << QStringLiteral("C") << QStringList { QStringLiteral("C") } << abc
            << QStringList { QStringLiteral("★ C"), separator, QStringLiteral("A"), QStringLiteral("B") }
            << QStringLiteral("★ C");
        // With the old choice gone there is nothing to restore, so the first entry, A, becomes
        // current.
        QTest::newRow("current vanishes from both lists")
            << QStringList {} << abc << QStringLiteral("C") << QStringList {}
            << QStringList { QStringLiteral("A"), QStringLiteral("B") }
            << QStringList { QStringLiteral("A"), QStringLiteral("B") } << QStringLiteral("A");
        // Z stays before B and C before A, in the order given. Sorting, if wanted, is left to the
        // caller.
        QTest::newRow("favourites order kept, panel sorts nothing")
            << QStringList {} << QStringList {} << QString() << QStringList { QStringLiteral("Z"), QStringLiteral("B") }
            << QStringList { QStringLiteral("C"), QStringLiteral("A") }
            << QStringList { QStringLiteral("★ Z"), QStringLiteral("★ B"), separator, QStringLiteral("C"),
                   QStringLiteral("A") }
            << QStringLiteral("★ Z");
    }
    void rebuild()
    {
        QFETCH(QStringList, fav_before);
        QFETCH(QStringList, inst_before);
        QFETCH(QString, current);
        QFETCH(QStringList, fav_after);
        QFETCH(QStringList, inst_after);
        QFETCH(QStringList, expected_entries);
        QFETCH(QString, expected_current);

        ContextPanel panel;
        panel.set_favorites(fav_before);
        panel.set_instruments(inst_before);
        if (!current.isEmpty())
            panel.set_current_inst(current);

        // Created after the starting state is built, so the selection made there is not counted.
        // The count must stay 0 even where the displayed text changes, for example from "★ B" to
        // "B": rebuilding the list is not a choice of instrument.
        QSignalSpy changed(&panel, &ContextPanel::inst_changed);
        panel.set_favorites(fav_after);
        panel.set_instruments(inst_after);
        QCOMPARE(entries(panel), expected_entries);
        QCOMPARE(panel.inst_combo->currentText(), expected_current);
        QCOMPARE(changed.count(), 0);
    }

    void separator_cannot_be_chosen()
    {
        ContextPanel panel;
        panel.set_favorites({ QStringLiteral("B") });
        panel.set_instruments({ QStringLiteral("A") });
        // The separator's enabled flag and alignment are properties of a model item, which
        // QComboBox itself does not expose. The cast holds as long as the combo keeps a
        // QStandardItemModel.
        const auto* model = qobject_cast<QStandardItemModel*>(panel.inst_combo->model());
        QVERIFY(model);
        // One favourite and one instrument give "★ B" at row 0, the separator at row 1 and A at
        // row 2.
        const QStandardItem* item = model->item(1);
        QCOMPARE(item->text(), separator);
        QVERIFY(!item->isEnabled());
        QCOMPARE(item->textAlignment(), Qt::AlignCenter);

        // The separator is no instrument: asking for it by name selects nothing.
        QSignalSpy changed(&panel, &ContextPanel::inst_changed);
        panel.set_current_inst(separator);
        QCOMPARE(panel.inst_combo->currentText(), QStringLiteral("★ B"));
        QCOMPARE(changed.count(), 0);
    }

    // All rows start from "★ B", separator, A, C with A current. The emitted column lists the
    // signal arguments in order, and an empty list means that no signal may be sent.
    void set_current_inst_data()
    {
        QTest::addColumn<QString>("inst_id");
        QTest::addColumn<QString>("expected_text");
        QTest::addColumn<QString>("expected_bare");
        QTest::addColumn<QStringList>("emitted");

        // The caller passes the bare id B, but the signal carries the displayed text "★ B".
        // Receivers of the signal have to cope with the star, while get_current_inst returns the
        // id without it.
        QTest::newRow("bare id of a favourite selects the starred entry") << QStringLiteral(
            "B") << QStringLiteral("★ B") << QStringLiteral("B") << QStringList { QStringLiteral("★ B") };
        QTest::newRow("plain instrument")
            << QStringLiteral("C") << QStringLiteral("C") << QStringLiteral("C") << QStringList { QStringLiteral("C") };
        QTest::newRow("already current") << QStringLiteral("A") << QStringLiteral("A") << QStringLiteral("A")
                                         << QStringList {};
        // An id that is not in the combo leaves A selected instead of clearing the selection, and
        // the same holds for an empty id in the next row.
        QTest::newRow("unknown id") << QStringLiteral("X") << QStringLiteral("A") << QStringLiteral("A")
                                    << QStringList {};
        QTest::newRow("empty id") << QString() << QStringLiteral("A") << QStringLiteral("A") << QStringList {};
    }
    void set_current_inst()
    {
        QFETCH(QString, inst_id);
        QFETCH(QString, expected_text);
        QFETCH(QString, expected_bare);
        QFETCH(QStringList, emitted);

        ContextPanel panel;
        panel.set_favorites({ QStringLiteral("B") });
        panel.set_instruments({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") });
        // Moves the selection off the starred entry at index 0. Without this step the row for B
        // would find its target already current and there would be no change to report.
        panel.set_current_inst(QStringLiteral("A"));

        QSignalSpy changed(&panel, &ContextPanel::inst_changed);
        panel.set_current_inst(inst_id);
        QCOMPARE(panel.inst_combo->currentText(), expected_text);
        QCOMPARE(panel.get_current_inst(), expected_bare);
        // Collects the arguments rather than only counting them, so a wrong text and a surplus
        // signal both show up in the same comparison.
        QStringList got;
        for (const auto& args : changed)
            got << args.at(0).toString();
        QCOMPARE(got, emitted);
    }

    // Changes the index directly, as a choice in the list would, and expects the same signal as
    // from set_current_inst, star included.
    void trader_choice_is_reported_as_shown()
    {
        ContextPanel panel;
        panel.set_favorites({ QStringLiteral("B") });
        panel.set_instruments({ QStringLiteral("A") });
        QSignalSpy changed(&panel, &ContextPanel::inst_changed);
        // Index 2 is A, behind the star and the separator. It has to come first: index 0 is
        // already current, so selecting that at the start would change nothing and send no signal.
        panel.inst_combo->setCurrentIndex(2);
        panel.inst_combo->setCurrentIndex(0);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("A"));
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("★ B"));
    }

    // A combo box normally scrolls its popup to the current entry. With entry 250 of 300 current,
    // a scroll value of 0 can only come from the panel sending the list back to the top.
    void popup_opens_at_the_top()
    {
        ContextPanel panel;
        QStringList many;
        // The index is padded to three digits, so 7 becomes I007-USDT-SWAP and the loop ends at
        // I299-USDT-SWAP. That is far more than a popup shows at once, so there is something to
        // scroll.
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("I%1-USDT-SWAP").arg(i, 3, 10, QLatin1Char('0'));
        panel.set_instruments(many);
        panel.set_current_inst(QStringLiteral("I250-USDT-SWAP"));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.inst_combo->showPopup();
        QAbstractItemView* view = panel.inst_combo->view();
        // Polls while events are processed, because the popup need not be visible at the moment
        // showPopup returns.
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        // Asks which row is really drawn near the top left corner, as a second check beside the
        // scroll bar's value.
        QCOMPARE(view->indexAt(QPoint(5, 5)).row(), 0);
        panel.inst_combo->hidePopup();
    }

    // The rows describe one rule: four decimals at least, more if the tick size asks for them, and
    // more again if a nonzero price would otherwise read as zero.
    void update_price_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<int>("decimals"); // given to set_price_decimals first; -1: not called
        const QString green = QStringLiteral("#2ebd85");
        const QString red = QStringLiteral("#f6465d");
        QTest::newRow("up") << 3.25 << true << QStringLiteral("3.2500") << green << -1;
        QTest::newRow("down") << 0.1 << false << QStringLiteral("0.1000") << red << -1;
        // The German default locale would write 104.250,1235, so this row catches both a grouping
        // mark and a decimal comma.
        QTest::newRow("no thousands separator")
            << 104250.123456 << true << QStringLiteral("104250.1235") << green << -1;
        // The double nearest to 2.00005 lies slightly below it, so four decimals give 2.0000.
        // Rounding the decimal digits as typed would give 2.0001.
        QTest::newRow("rounded from the double, not the typed digits")
            << 2.00005 << true << QStringLiteral("2.0000") << green << -1;
        QTest::newRow("tick decimals") << 0.00001234 << false << QStringLiteral("0.00001234") << red << 8;
        QTest::newRow("tick decimals on a large price")
            << 65000.5 << true << QStringLiteral("65000.500000") << green << 6;
        // One decimal is asked for, but four is the lower limit, so 3.25 still reads 3.2500.
        QTest::newRow("fewer tick decimals keep four") << 3.25 << true << QStringLiteral("3.2500") << green << 1;
        // At four decimals this price would read 0.0000. The precision grows until four
        // significant digits show, which takes eight decimals here.
        QTest::newRow("tiny price never shown as zero")
            << 0.00001234 << true << QStringLiteral("0.00001234") << green << -1;
        // The same widening works on the magnitude and overrides the four tick decimals:
        // 0.000000987654 rounded to four significant digits is 0.0000009877, and the sign is kept.
        QTest::newRow("tiny negative price") << -0.000000987654 << false << QStringLiteral("-0.0000009877") << red << 4;
        // An exact zero has no significant digit to reach, so it must stay at four decimals and
        // not be widened.
        QTest::newRow("zero stays zero") << 0.0 << true << QStringLiteral("0.0000") << green << -1;
    }
    void update_price()
    {
        QFETCH(double, price);
        QFETCH(bool, up);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(int, decimals);
        ContextPanel panel;
        // Rows with -1 skip the call and so test the precision that a new panel starts with.
        if (decimals >= 0)
            panel.set_price_decimals(decimals);
        panel.update_price(price, up);
        QCOMPARE(panel.price_label->text(), text);
        // Setting a style sheet replaces the old one completely, so colour and font size have to
        // be present together after each update.
        const QString style = panel.price_label->styleSheet();
        QVERIFY2(style.contains(colour) && style.contains(QStringLiteral("28pt")), qPrintable(style));
        QVERIFY(!style.contains(QStringLiteral("margin")));
    }

    // panel_mode is stored in the panel beforehand, while mode_argument goes into the update call.
    // They differ on purpose in the rows, which shows which of the two the labels follow.
    void update_leverage_data()
    {
        QTest::addColumn<QString>("panel_mode");
        QTest::addColumn<int>("lever_long");
        QTest::addColumn<int>("lever_short");
        QTest::addColumn<QString>("mode_argument");
        QTest::addColumn<double>("ct_val");
        QTest::addColumn<bool>("spot");
        QTest::addColumn<QString>("leverage_text");
        QTest::addColumn<QString>("margin_text");
        QTest::addColumn<QString>("ct_text");
        QTest::addColumn<bool>("margin_clickable");

        // The call says isolated, the panel holds cross, and the labels show a single leverage and
        // the cross text: the stored mode wins.
        QTest::newRow("cross: the argument changes nothing")
            << "cross" << 20 << 20 << "isolated" << 0.01 << false << QStringLiteral("杠杆: 20x")
            << QStringLiteral("模式: 全仓") << QStringLiteral("面值: 0.01") << true;
        QTest::newRow("isolated shows both leverages")
            << "isolated" << 10 << 25 << "cross" << 1.0 << false << QStringLiteral("杠杆: 多10x / 空25x")
            << QStringLiteral("模式: 逐仓") << QStringLiteral("面值: 1.0") << true;
        // A shortest-form number would drop the fraction and print 10; the label is expected to
        // keep it and print 10.0.
        QTest::newRow("whole face value keeps its fraction")
            << "cross" << 3 << 3 << "cross" << 10.0 << false << QStringLiteral("杠杆: 3x")
            << QStringLiteral("模式: 全仓") << QStringLiteral("面值: 10.0") << true;
        // 0.00001 switches to exponent form with a two-digit exponent, while 0.0001 in the next
        // row is still written out. The two rows fix the border between the forms.
        QTest::newRow("spot: no leverage, minimum unit in exponent form")
            << "cross" << 1 << 1 << "cash" << 0.00001 << true << QStringLiteral("杠杆: 无")
            << QStringLiteral("模式: 现货") << QStringLiteral("最小单位: 1e-05") << false;
        QTest::newRow("spot lot size above 1e-4 stays positional")
            << "isolated" << 1 << 1 << "cash" << 0.0001 << true << QStringLiteral("杠杆: 无")
            << QStringLiteral("模式: 现货") << QStringLiteral("最小单位: 0.0001") << false;
    }
    void update_leverage()
    {
        QFETCH(QString, panel_mode);
        QFETCH(int, lever_long);
        QFETCH(int, lever_short);
        QFETCH(QString, mode_argument);
        QFETCH(double, ct_val);
        QFETCH(bool, spot);
        QFETCH(QString, leverage_text);
        QFETCH(QString, margin_text);
        QFETCH(QString, ct_text);
        QFETCH(bool, margin_clickable);

        ContextPanel panel;
        // Has to come before the update: storing the mode does not rewrite the labels, as
        // margin_mode_shows_at_next_update shows.
        panel.set_margin_mode(panel_mode);
        panel.update_leverage(lever_long, lever_short, mode_argument, false, ct_val, spot);
        QCOMPARE(panel.leverage_label->text(), leverage_text);
        QCOMPARE(panel.margin_label->text(), margin_text);
        QCOMPARE(panel.ct_val_label->text(), ct_text);
        QCOMPARE(panel.margin_label->styleSheet().contains(QStringLiteral("#4fc3f7")), margin_clickable);
        // Colour and cursor are checked against the same flag, so the label cannot look like a
        // link while showing the arrow, or the other way round.
        QCOMPARE(panel.margin_label->cursor().shape(), margin_clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The leverage label keeps its link look in both modes.
        QVERIFY(panel.leverage_label->styleSheet().contains(QStringLiteral("#4fc3f7")));
    }

    // set_margin_mode only stores the mode; the labels keep their old text until update_leverage
    // runs. A caller that changes the mode must therefore follow it with an update, or the trader
    // keeps seeing the old one.
    void margin_mode_shows_at_next_update()
    {
        ContextPanel panel;
        panel.update_leverage(20, 20);
        panel.set_margin_mode(QStringLiteral("isolated"));
        QCOMPARE(panel.leverage_label->text(), QStringLiteral("杠杆: 20x"));
        QCOMPARE(panel.margin_label->text(), QStringLiteral("模式: 全仓"));
        // The two leverages differ here, so a label that showed one value twice or swapped the
        // sides would not match.
        panel.update_leverage(10, 20);
        QCOMPARE(panel.leverage_label->text(), QStringLiteral("杠杆: 多10x / 空20x"));
        QCOMPARE(panel.margin_label->text(), QStringLiteral("模式: 逐仓"));

        // Back from spot to swap the margin label becomes a link again.
        panel.update_leverage(1, 1, QStringLiteral("cash"), false, 0.001, true);
        panel.update_leverage(10, 20);
        QVERIFY(panel.margin_label->styleSheet().contains(QStringLiteral("#4fc3f7")));
        QCOMPARE(panel.margin_label->cursor().shape(), Qt::PointingHandCursor);
    }

    // Only the left button counts, and each label reports through its own signal. The other
    // signal's expected count is 0 in every row, which catches crossed connections.
    void label_clicks_data()
    {
        QTest::addColumn<bool>("margin");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("spot");
        QTest::addColumn<int>("leverage_clicks");
        QTest::addColumn<int>("margin_clicks");
        QTest::newRow("leverage, left") << false << Qt::LeftButton << false << 1 << 0;
        QTest::newRow("margin, left") << true << Qt::LeftButton << false << 0 << 1;
        QTest::newRow("margin, right") << true << Qt::RightButton << false << 0 << 0;
        QTest::newRow("leverage, middle") << false << Qt::MiddleButton << false << 0 << 0;
        // Spot mode changes only the look of the margin label; the signal is still sent, so the
        // receiver decides what a click means in spot mode.
        QTest::newRow("spot margin, left, though it looks plain") << true << Qt::LeftButton << true << 0 << 1;
        QTest::newRow("spot leverage, left") << false << Qt::LeftButton << true << 1 << 0;
    }
    void label_clicks()
    {
        QFETCH(bool, margin);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, spot);
        QFETCH(int, leverage_clicks);
        QFETCH(int, margin_clicks);

        ContextPanel panel;
        if (spot)
            panel.update_leverage(1, 1, QStringLiteral("cash"), false, 0.001, true);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy leverage(&panel, &ContextPanel::leverage_clicked);
        QSignalSpy margin_mode(&panel, &ContextPanel::margin_mode_clicked);
        QSignalSpy favourites(&panel, &ContextPanel::favorite_btn_clicked);
        // Sends a press and a release. An expected count of 1 therefore also shows that the two
        // events together are reported once.
        QTest::mouseClick(margin ? panel.margin_label : panel.leverage_label, button);
        QCOMPARE(leverage.count(), leverage_clicks);
        QCOMPARE(margin_mode.count(), margin_clicks);
        QCOMPARE(favourites.count(), 0);
    }

    // A click handler may close the window holding the panel (a modal dialog runs inside it).
    void click_that_deletes_the_panel()
    {
        // Allocated on the heap because the handler deletes it; a panel on the stack would be
        // destroyed a second time at the end of the test.
        auto* panel = new ContextPanel;
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QPointer<ContextPanel> alive(panel);
        // The deletion happens while the label is still handling its mouse event. Code that runs
        // after the signal in that handler must not touch the panel or the label again.
        connect(panel, &ContextPanel::leverage_clicked, this, [panel] { delete panel; });
        // A press alone, not a click: the signal is sent on the press, and by the time of a
        // release the label would no longer exist.
        QTest::mousePress(panel->leverage_label, Qt::LeftButton);
        // QPointer turns null when its object is destroyed, so this proves that the handler really
        // ran and removed the panel.
        QVERIFY(!alive);
    }

    void favourites_button()
    {
        ContextPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy favourites(&panel, &ContextPanel::favorite_btn_clicked);
        QTest::mouseClick(panel.fav_btn, Qt::LeftButton);
        QCOMPARE(favourites.count(), 1);
        QCOMPARE(panel.fav_btn->size(), QSize(50, 32));
    }

    void leverage_dialog_in_the_panel_mode()
    {
        ContextPanel panel;
        panel.set_margin_mode(QStringLiteral("isolated"));
        // The dialog comes back built but not shown, and the caller owns it. The pointer is
        // declared after the panel, so the dialog is destroyed first and leaves its parent's child
        // list; in the opposite order both the panel and the pointer would delete it.
        std::unique_ptr<LeverageDialog> dialog(panel.show_leverage_dialog(10, 20, &panel));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), &panel);
        // In isolated mode the single input is null and the long and short inputs exist, so code
        // using the dialog must test for null before reading one of them.
        QVERIFY(!dialog->lever_input);
        QCOMPARE(dialog->long_lever_input->text(), QStringLiteral("10"));
        QCOMPARE(dialog->short_lever_input->text(), QStringLiteral("20"));
    }
};

// Supplies main with the application object that widgets need. The moc file is included after the
// class because the class is defined in this source file and the generated code needs its full
// definition.
QTEST_MAIN(TestContextPanel)
#include "test_context_panel.moc"
