/*
 * Builds a fresh close-position panel in each slot, drives it through its slider, setters and
 * buttons, and checks the stored ratio, the label, the painted border and the two close signals.
 * The slots with a _data partner are table-driven: the partner fills the rows, and Qt Test calls
 * the slot once per row, where QFETCH reads the columns by name. The language table loaded in
 * initTestCase is shared by the whole run, while panels are local, so no row inherits a ratio or a
 * disabled button from an earlier one.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "i18n/language_manager.h"
#include "support/widget_probe.h"
#include "ui/widgets/close_position_panel.h"

using namespace corvane;

class TestClosePositionPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Only the long caption is in this language file: the short one falls back to its English default.
        LanguageManager::initialize_from(
            nlohmann::ordered_json::parse(R"({"texts": {"buttons": {"close_long": "平多"}}})"));
    }

    void initial_state()
    {
        ClosePositionPanel panel;
        QCOMPARE(panel.get_ratio(), 50);
        QCOMPARE(panel.ratio_label->text(), QStringLiteral("50%"));
        QCOMPARE(panel.close_long_btn->text(), QStringLiteral("平多"));
        QCOMPARE(panel.close_short_btn->text(), QStringLiteral("Close Short"));
        QVERIFY(panel.close_long_btn->isEnabled());
        QVERIFY(panel.close_short_btn->isEnabled());
        // findChild matches on objectName, so these two lines pin the object names as well as the
        // member pointers. Code that looks a button up by name breaks if a name changes.
        QCOMPARE(panel.findChild<QPushButton*>(QStringLiteral("close_long_btn")), panel.close_long_btn);
        QCOMPARE(panel.findChild<QPushButton*>(QStringLiteral("close_short_btn")), panel.close_short_btn);
    }

    void ratio_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("by_slider");
        QTest::addColumn<int>("expected");
        QTest::newRow("slider moved") << 30 << true << 30;
        QTest::newRow("set_ratio") << 30 << false << 30;
        QTest::newRow("set_ratio to the whole position") << 100 << false << 100;
        // The accepted range is 1 to 100: 250 comes back as 100, and 0 in the next row as 1, so a
        // close can never be asked for with an empty ratio.
        QTest::newRow("set_ratio above the range is clamped") << 250 << false << 100;
        QTest::newRow("set_ratio zero is clamped") << 0 << false << 1;
    }
    void ratio()
    {
        QFETCH(int, percent);
        QFETCH(bool, by_slider);
        QFETCH(int, expected);
        ClosePositionPanel panel;
        // A spy records only what is emitted after it is built, so both must exist before the
        // ratio changes.
        QSignalSpy close_long(&panel, &ClosePositionPanel::close_long_ratio);
        QSignalSpy close_short(&panel, &ClosePositionPanel::close_short_ratio);
        if (by_slider)
            panel.slider->setValue(percent);
        else
            panel.set_ratio(percent);
        QCOMPARE(panel.get_ratio(), expected);
        QCOMPARE(panel.ratio_label->text(), QString::number(expected) + QLatin1Char('%'));
        // Counts cannot be negative, so a sum of zero proves that neither signal fired: choosing a
        // ratio must not send a close by itself.
        QCOMPARE(close_long.count() + close_short.count(), 0);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("long_side");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("long_count");
        QTest::addColumn<int>("short_count");
        QTest::newRow("close long") << true << true << 1 << 0;
        QTest::newRow("close short") << false << true << 0 << 1;
        QTest::newRow("close long disabled") << true << false << 0 << 0;
        QTest::newRow("close short disabled") << false << false << 0 << 0;
    }
    void clicks()
    {
        QFETCH(bool, long_side);
        QFETCH(bool, enabled);
        QFETCH(int, long_count);
        QFETCH(int, short_count);
        ClosePositionPanel panel;
        panel.show();
        // The synthetic mouse click needs a window that is really on screen, hence the wait before
        // anything is pressed.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_enabled(enabled);
        QSignalSpy close_long(&panel, &ClosePositionPanel::close_long_ratio);
        QSignalSpy close_short(&panel, &ClosePositionPanel::close_short_ratio);
        QPushButton* button = long_side ? panel.close_long_btn : panel.close_short_btn;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!enabled)
            button->click(); // what the hotkey dispatch would do, were it not to test isEnabled first
        QCOMPARE(close_long.count(), long_count);
        QCOMPARE(close_short.count(), short_count);
        // Holds in the disabled rows too: set_enabled(false) reaches the two buttons and leaves
        // the panel widget enabled. Disabling the panel itself would also disable its child
        // slider.
        QVERIFY(panel.isEnabled());
    }

    void slider_stays_usable_while_disabled()
    {
        ClosePositionPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_enabled(false);
        QVERIFY(!panel.close_long_btn->isEnabled());
        QVERIFY(!panel.close_short_btn->isEnabled());
        QVERIFY(panel.slider->isEnabled());
        panel.slider->setFocus();
        // One arrow key moves the slider by one step, from the initial 50 to 49, and the label
        // follows although both buttons are disabled.
        QTest::keyClick(panel.slider, Qt::Key_Left);
        QCOMPARE(panel.ratio_label->text(), QStringLiteral("49%"));

        // Enabling again must bring the clicks back, not just the look of the buttons, so a real
        // click is counted.
        panel.set_enabled(true);
        QSignalSpy close_short(&panel, &ClosePositionPanel::close_short_ratio);
        QTest::mouseClick(panel.close_short_btn, Qt::LeftButton);
        QCOMPARE(close_short.count(), 1);
    }

    void outline_colours_data()
    {
        QTest::addColumn<bool>("long_side");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("under_mouse");
        QTest::addColumn<QColor>("border");
        QTest::newRow("long") << true << true << false << QColor(0x2e, 0xbd, 0x85);
        // The darker disabled border must win over any hover style, so this row puts the pointer
        // on the button.
        QTest::newRow("long disabled under the pointer") << true << false << true << QColor(0x1a, 0x5c, 0x42);
        QTest::newRow("short") << false << true << false << QColor(0xf6, 0x46, 0x5d);
        QTest::newRow("short disabled") << false << false << false << QColor(0x6b, 0x26, 0x31);
    }
    void outline_colours()
    {
        QFETCH(bool, long_side);
        QFETCH(bool, enabled);
        QFETCH(bool, under_mouse);
        QFETCH(QColor, border);
        ClosePositionPanel panel;
        panel.resize(360, 100);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_enabled(enabled);
        QPushButton* button = long_side ? panel.close_long_btn : panel.close_short_btn;
        test::point_at(button, under_mouse);
        // The middle of the left border, inside the 2 px line.
        QCOMPARE(test::colour_at(button, QPoint(1, button->height() / 2)), border);
    }
};

QTEST_MAIN(TestClosePositionPanel)
#include "test_close_position_panel.moc"
