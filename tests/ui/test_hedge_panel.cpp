/*
 * Drives the hedge panel by its setters, mouse and keyboard, and reads back the radio buttons, the
 * slider, its label and the `execute_hedge` signal. The texts are loaded once for the whole class,
 * while each test or row builds a new panel that starts at long and 100. A spy on the signal shows
 * that changing a setting sends nothing and that a click on the button sends the direction and
 * percentage then set.
 */
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "i18n/language_manager.h"
#include "ui/widgets/hedge_panel.h"

using namespace corvane;

class TestHedgePanel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other tests, so the texts are there when the first panel
    // is built.
    void initTestCase()
    {
        // A percent sign that differs from the fixed start text shows where the label's text comes from.
        LanguageManager::initialize_from(nlohmann::ordered_json::parse(R"({"texts": {
            "labels": {"hedge_long": "对冲多单", "hedge_short": "对冲空单"},
            "buttons": {"hedge": "对冲"},
            "status": {"percent_symbol": "％"}}})"));
    }

    void fresh_panel_hedges_long_in_full()
    {
        HedgePanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.long_radio->text(), QStringLiteral("对冲多单"));
        QCOMPARE(panel.short_radio->text(), QStringLiteral("对冲空单"));
        QCOMPARE(panel.exec_btn->text(), QStringLiteral("对冲"));
        QCOMPARE(panel.findChild<QPushButton*>(QStringLiteral("exec_btn")), panel.exec_btn);
        // The ASCII "%" is the fixed start text. The loaded "％" appears only after the slider's
        // value has changed.
        QCOMPARE(panel.slider_value_label->text(), QStringLiteral("100%"));
        QSignalSpy hedge(&panel, &HedgePanel::execute_hedge);
        QTest::mouseClick(panel.exec_btn, Qt::LeftButton);
        QCOMPARE(hedge.count(), 1);
        QCOMPARE(hedge.at(0), (QVariantList { QStringLiteral("long"), 100 }));
    }

    void set_ratio_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("label");
        // The range starts at 1, so 0 becomes 1. The value moved from 100, so the label is
        // rewritten with the loaded sign.
        QTest::newRow("zero is clamped to 1") << 0 << 1 << QStringLiteral("1％");
        // 250 is cut to 100, which the slider already has. Nothing changes, and the label keeps
        // its ASCII start text.
        QTest::newRow("above 100 is clamped") << 250 << 100 << QStringLiteral("100%");
        QTest::newRow("unchanged keeps the start text") << 100 << 100 << QStringLiteral("100%");
        QTest::newRow("inside the range") << 37 << 37 << QStringLiteral("37％");
    }
    void set_ratio()
    {
        QFETCH(int, percent);
        QFETCH(int, expected);
        QFETCH(QString, label);
        HedgePanel panel;
        QSignalSpy hedge(&panel, &HedgePanel::execute_hedge);
        panel.set_ratio(percent);
        QCOMPARE(panel.slider->value(), expected);
        QCOMPARE(panel.slider_value_label->text(), label);
        QCOMPARE(hedge.count(), 0);
    }

    void set_direction_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("long_checked");
        QTest::newRow("long") << "long" << true;
        QTest::newRow("short") << "short" << false;
        // Only the exact text "long" selects long. Other text, even with different capitals or
        // empty, selects short.
        QTest::newRow("capitals") << "LONG" << false;
        QTest::newRow("capital first letter") << "Long" << false;
        QTest::newRow("empty") << "" << false;
    }
    void set_direction()
    {
        QFETCH(QString, direction);
        QFETCH(bool, long_checked);
        HedgePanel panel;
        // Going to short and back to long proves that long can be chosen again, and lets the rows
        // that expect short start from the opposite choice.
        panel.set_direction(QStringLiteral("short"));
        panel.set_direction(QStringLiteral("long"));
        QSignalSpy hedge(&panel, &HedgePanel::execute_hedge);
        panel.set_direction(direction);
        QCOMPARE(panel.long_radio->isChecked(), long_checked);
        QCOMPARE(panel.short_radio->isChecked(), !long_checked);
        QCOMPARE(hedge.count(), 0);
    }

    void every_click_reports_the_current_choice()
    {
        HedgePanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.slider->setFocus();
        QSignalSpy hedge(&panel, &HedgePanel::execute_hedge);
        // Each Left key takes one step of 1 off the slider: 100, 99, 98, 97.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(panel.slider, Qt::Key_Left);
        QCOMPARE(panel.slider_value_label->text(), QStringLiteral("97％"));
        QCOMPARE(hedge.count(), 0);

        QTest::mouseClick(panel.short_radio, Qt::LeftButton);
        QTest::mouseClick(panel.exec_btn, Qt::LeftButton);
        QTest::mouseClick(panel.exec_btn, Qt::LeftButton);
        QCOMPARE(hedge.count(), 2);
        QCOMPARE(hedge.at(0), (QVariantList { QStringLiteral("short"), 97 }));
        // The second click repeats the first report, so sending does not reset the direction or
        // the percentage.
        QCOMPARE(hedge.at(1), (QVariantList { QStringLiteral("short"), 97 }));
    }
};

QTEST_MAIN(TestHedgePanel)
#include "test_hedge_panel.moc"
