/*
 * Tests the leverage dialog from its layout to its deletion. The mode decides between one field
 * and two. A confirmation parses the fields and then either emits `confirmed` with the mode and
 * both leverages and closes, or warns and stays open. Where a run ends with the dialog deleting
 * itself, the test creates it on the heap and watches it through a QPointer, which turns null at
 * that moment. Signal spies are attached before the action, and their records outlive the dialog.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "i18n/language_manager.h"
#include "support/widget_probe.h"
#include "ui/widgets/leverage_dialog.h"

using namespace corvane;

namespace {

// Records refused confirmations instead of opening a modal message box.
class RecordingDialog : public LeverageDialog {
public:
    using LeverageDialog::_populate_lever_options;
    using LeverageDialog::LeverageDialog;
    // Both lists grow together, one entry for each warning, so their length also tells how many
    // warnings a confirmation raised.
    QStringList titles;
    QStringList warnings;

protected:
    // Returns at once. A real modal box would run its own event loop inside the simulated click,
    // and the test would wait there for somebody to close it.
    void show_warning(const QString& title, const QString& text) override
    {
        titles << title;
        warnings << text;
    }
};

// Finds a button by its exact caption, so it depends on the texts loaded in initTestCase(). The
// result is null when no caption matches.
QPushButton* button(QDialog* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// `lever_input` exists only in "cross" mode and is null otherwise, where the long field takes its
// place as the first one.
QLineEdit* first_field(LeverageDialog* dialog)
{
    return dialog->lever_input ? dialog->lever_input : dialog->long_lever_input;
}

void drain_deletions()
{
    // An object given to deleteLater() is deleted only when an event loop handles the request, and
    // a test function has returned to none yet. This delivers the pending deletions at once, for
    // all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLeverageDialog : public QObject {
    Q_OBJECT
private slots:
    // The captions and warnings the tests compare come from this file, and button() could not find
    // its buttons without them.
    void initTestCase() { LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/swap_panels.json"); }

    void face_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("two_fields");
        QTest::newRow("cross") << "cross" << 160 << false;
        QTest::newRow("isolated") << "isolated" << 190 << true;
        // "cross" is the special case. Any other mode gets the two fields and the taller window,
        // even one the dialog does not know.
        QTest::newRow("any other mode") << "portfolio" << 190 << true;
    }
    void face()
    {
        QFETCH(QString, mode);
        QFETCH(int, height);
        QFETCH(bool, two_fields);
        // 125 is outside the range: shown as given, the trader has to edit it.
        LeverageDialog dialog(mode, 125, 7);
        QCOMPARE(dialog.size(), QSize(300, height));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("设置杠杆"));
        // The single field and the long/short pair exclude each other: what is not used is null,
        // not hidden.
        QCOMPARE(dialog.lever_input == nullptr, two_fields);
        QCOMPARE(dialog.long_lever_input != nullptr, two_fields);
        QCOMPARE(dialog.short_lever_input != nullptr, two_fields);
        QCOMPARE(first_field(&dialog)->text(), QStringLiteral("125"));
        if (two_fields)
            QCOMPARE(dialog.short_lever_input->text(), QStringLiteral("7"));
        QVERIFY(button(&dialog, QStringLiteral("取消")));
        QVERIFY(button(&dialog, QStringLiteral("确认")));
    }

    // A dialog is a window of its own: without dark colours of its own, its white heading stood on the platform's
    // light grey. The warnings it shows inherit them.
    void dark_like_the_window()
    {
        const QColor dark(0x1e, 0x1e, 0x1e);
        LeverageDialog dialog(QStringLiteral("isolated"), 10, 20);
        // The dialog lives on the stack, so closing it must not delete it.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.show();
        // The colour is read from the drawn window, so the window has to be on the screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A point 3 pixels from the corner lies in the empty margin and shows the background, not
        // a child widget.
        QCOMPARE(test::colour_at(&dialog, QPoint(3, 3)), dark);
        QLabel* heading = nullptr;
        // The heading has the same text as the window title and is found by it.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("设置杠杆"))
                heading = label;
        QVERIFY(heading);
        QCOMPARE(heading->palette().color(heading->foregroundRole()), QColor(Qt::white));

        // The dialog is passed as the parent, which is how the box comes to inherit its colours.
        // It is shown with show(), not exec(), so the test goes on.
        QMessageBox warning(
            QMessageBox::Warning, QStringLiteral("输入错误"), QStringLiteral("请输入整数"), QMessageBox::Ok, &dialog);
        warning.show();
        QVERIFY(QTest::qWaitForWindowExposed(&warning));
        QCOMPARE(test::colour_at(&warning, QPoint(3, 3)), dark);
        for (QLabel* label : warning.findChildren<QLabel*>())
            QCOMPARE(label->palette().color(label->foregroundRole()), QColor(Qt::white));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("lever_long");
        QTest::addColumn<int>("lever_short");

        // The two refusals: a number outside 1 to 120, and text that is no whole number. An empty
        // `warning` column marks a row that is accepted. In refused rows the two zeros are fillers
        // that validation() does not compare.
        const QString range = QStringLiteral("杠杆范围为 1-120");
        const QString integer = QStringLiteral("请输入整数");
        // In "cross" mode the one field supplies both sides, so 120 is sent as long and as short.
        QTest::newRow("cross upper bound") << "cross"
                                           << "120"
                                           << ""
                                           << "" << 120 << 120;
        QTest::newRow("cross lower bound") << "cross"
                                           << "1"
                                           << ""
                                           << "" << 1 << 1;
        QTest::newRow("cross leading plus") << "cross"
                                            << "+5"
                                            << ""
                                            << "" << 5 << 5;
        QTest::newRow("cross above 120") << "cross"
                                         << "121"
                                         << "" << range << 0 << 0;
        QTest::newRow("cross zero") << "cross"
                                    << "0"
                                    << "" << range << 0 << 0;
        QTest::newRow("cross negative") << "cross"
                                        << "-3"
                                        << "" << range << 0 << 0;
        QTest::newRow("cross empty") << "cross"
                                     << ""
                                     << "" << integer << 0 << 0;
        QTest::newRow("cross not a number") << "cross"
                                            << "12x"
                                            << "" << integer << 0 << 0;
        QTest::newRow("cross sign alone") << "cross"
                                          << "+"
                                          << "" << integer << 0 << 0;
        // The validator follows the locale and lets Arabic-Indic digits through.
        QTest::newRow("cross locale digits") << "cross" << QStringLiteral("٢٠") << ""
                                             << "" << 20 << 20;
        // Twenty nines do not fit in 64 bits, whose largest signed value is about 9.2e18, but they
        // are still a whole number. The trader has to be told the range, not asked for an integer.
        QTest::newRow("cross beyond 64 bits is a range error") << "cross"
                                                               << "99999999999999999999"
                                                               << "" << range << 0 << 0;
        QTest::newRow("isolated both valid") << "isolated"
                                             << "10"
                                             << "20"
                                             << "" << 10 << 20;
        // The first field is out of range and the second is empty. Both fields are parsed before a
        // range is checked, so the integer warning wins.
        QTest::newRow("isolated: no number wins over range") << "isolated"
                                                             << "0"
                                                             << "" << integer << 0 << 0;
        // Two bad fields still raise a single warning, as the exact comparison of the list in
        // validation() proves.
        QTest::newRow("isolated: both out of range, one warning") << "isolated"
                                                                  << "200"
                                                                  << "200" << range << 0 << 0;
        // A valid long side does not carry an invalid short one: 50 passes, 121 does not, and
        // nothing is emitted.
        QTest::newRow("isolated short above 120") << "isolated"
                                                  << "50"
                                                  << "121" << range << 0 << 0;
        QTest::newRow("other mode emitted unchanged") << "portfolio"
                                                      << "5"
                                                      << "6"
                                                      << "" << 5 << 6;
    }
    void validation()
    {
        QFETCH(QString, mode);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, warning);
        QFETCH(int, lever_long);
        QFETCH(int, lever_short);

        // On the heap because an accepted dialog deletes itself. The starting leverages of 3 do
        // not matter, since the row's texts replace them.
        QPointer<RecordingDialog> dialog = new RecordingDialog(mode, 3, 3);
        // setText() does not consult the field's validator, so rows such as "12x" reach the check
        // made on confirming, which typing might have prevented.
        first_field(dialog)->setText(first);
        if (dialog->short_lever_input)
            dialog->short_lever_input->setText(second);
        // open() shows the dialog and returns at once, unlike exec(), so the click can follow in
        // plain order.
        dialog->open();
        QSignalSpy confirmed(dialog.data(), &LeverageDialog::confirmed);

        QTest::mouseClick(button(dialog, QStringLiteral("确认")), Qt::LeftButton);

        if (warning.isEmpty()) {
            QCOMPARE(confirmed.count(), 1);
            QCOMPARE(confirmed.at(0).at(0).toString(), mode);
            QCOMPARE(confirmed.at(0).at(1).toInt(), lever_long);
            QCOMPARE(confirmed.at(0).at(2).toInt(), lever_short);
            QVERIFY(dialog->warnings.isEmpty());
            // Closing only requests the deletion, so the pointer turns null after the requests are
            // delivered.
            drain_deletions();
            QVERIFY(!dialog);
        } else {
            QCOMPARE(confirmed.count(), 0);
            QCOMPARE(dialog->warnings, QStringList { warning });
            QCOMPARE(dialog->titles, QStringList { QStringLiteral("输入错误") });
            // After a refusal the dialog stays open with the typed text untouched, so the trader
            // can correct it.
            QVERIFY(dialog->isVisible());
            QCOMPARE(first_field(dialog)->text(), first);
            // A refused dialog has not closed and so does not delete itself; the test has to.
            delete dialog;
        }
    }

    // The main window runs the dialog with exec(); every way out ends the run and deletes the dialog.
    void modal_run_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("confirmations");
        QTest::newRow("confirm button") << "confirm" << 1;
        QTest::newRow("Return in the field") << "return" << 1;
        QTest::newRow("keypad Enter in the field") << "enter" << 1;
        QTest::newRow("Return with a modifier") << "shift+return" << 1;
        QTest::newRow("cancel button") << "cancel" << 0;
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("window close") << "close" << 0;
    }
    // exec() does not return until the dialog ends, so the user's action is queued beforehand and
    // runs inside the dialog's own event loop.
    void modal_run()
    {
        QFETCH(QString, action);
        QFETCH(int, confirmations);

        QPointer<RecordingDialog> dialog = new RecordingDialog(QStringLiteral("cross"), 20, 20);
        QSignalSpy confirmed(dialog.data(), &LeverageDialog::confirmed);
        bool watchdog_fired = false;
        // With the dialog as its context, the timer is dropped if the dialog goes first, so the
        // lambda cannot meet a null pointer. Capturing by reference is sound because exec() is
        // called in this same function and the locals outlive it.
        QTimer::singleShot(0, dialog, [&] {
            QLineEdit* field = dialog->lever_input;
            if (action == QLatin1String("confirm"))
                QTest::mouseClick(button(dialog, QStringLiteral("确认")), Qt::LeftButton);
            else if (action == QLatin1String("return"))
                QTest::keyClick(field, Qt::Key_Return);
            else if (action == QLatin1String("enter"))
                QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
            else if (action == QLatin1String("shift+return"))
                QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(button(dialog, QStringLiteral("取消")), Qt::LeftButton);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(field, Qt::Key_Escape);
            else
                dialog->close();
        });
        // Only keeps a broken run from hanging the suite; the assertions do not depend on it.
        QTimer::singleShot(10000, dialog, [&] {
            watchdog_fired = true;
            // Ends exec() as a cancel would. The flag set just before tells this exit from a real
            // one, which a row expecting no confirmation could not do by its count.
            dialog->done(QDialog::Rejected);
        });
        dialog->exec();

        QVERIFY(!watchdog_fired);
        // There is no drain_deletions() here, unlike in validation(): the dialog must already be
        // gone when exec() returns.
        QVERIFY(!dialog);
        QCOMPARE(confirmed.count(), confirmations);
        if (confirmations)
            QCOMPARE(confirmed.at(0), (QVariantList { QStringLiteral("cross"), 20, 20 }));
    }

    void lever_options_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("selected");
        QTest::newRow("a preset") << 20 << "20";
        QTest::newRow("the largest preset") << 50 << "50";
        // 7 lies between the presets 5 and 10, and 100 in the next row lies above 50. Neither is
        // moved to the nearest preset; the selection falls back to the first entry, "1".
        QTest::newRow("not a preset: first entry") << 7 << "1";
        QTest::newRow("above the presets: first entry") << 100 << "1";
    }
    void lever_options()
    {
        QFETCH(int, current);
        QFETCH(QString, selected);
        // The dialog is only needed to call the method. The combo box is separate, and the
        // dialog's own leverage of 1 has no part in the result.
        RecordingDialog dialog(QStringLiteral("cross"), 1, 1);
        QComboBox combo;
        dialog._populate_lever_options(&combo, current);
        QList<int> levers;
        for (int i = 0; i < combo.count(); ++i)
            levers << combo.itemText(i).toInt();
        // Compares the values and their order. An entry that is no number would turn into 0 and
        // fail here too.
        QCOMPARE(levers, (QList<int> { 1, 2, 3, 5, 10, 15, 20, 25, 30, 40, 50 }));
        QCOMPARE(combo.currentText(), selected);
    }

    // The window that receives the leverage may be torn down while it handles it (a message box of its own).
    void receiver_that_deletes_the_dialog()
    {
        QPointer<RecordingDialog> dialog = new RecordingDialog(QStringLiteral("cross"), 5, 5);
        dialog->open();
        QSignalSpy confirmed(dialog.data(), &LeverageDialog::confirmed);
        // The connection is direct, so the dialog is deleted while its own emit is still running.
        // After emitting, the dialog must not touch its members unless it has checked that it
        // still exists.
        connect(dialog.data(), &LeverageDialog::confirmed, this, [&dialog] { delete dialog.data(); });
        QTest::keyClick(dialog->lever_input, Qt::Key_Return);
        // The spy was connected before the deleting receiver and so has recorded the signal by the
        // time the dialog goes.
        QCOMPARE(confirmed.count(), 1);
        // The receiver used a plain delete, so the pointer is null at once, without draining.
        QVERIFY(!dialog);
    }

    void other_keys_edit_the_field()
    {
        RecordingDialog dialog(QStringLiteral("cross"), 2, 2);
        dialog.open();
        QSignalSpy confirmed(&dialog, &LeverageDialog::confirmed);
        QTest::keyClick(dialog.lever_input, Qt::Key_5);
        // The digit is added after the "2" the field starts with. 25 is a valid leverage, yet
        // nothing is sent until it is confirmed.
        QCOMPARE(dialog.lever_input->text(), QStringLiteral("25"));
        QCOMPARE(confirmed.count(), 0);
        QVERIFY(dialog.isVisible());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file has to be included after
// the class because its Q_OBJECT stands in a .cpp file.
QTEST_MAIN(TestLeverageDialog)
#include "test_leverage_dialog.moc"
