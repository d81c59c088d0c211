/*
 * Checks a panel that holds one ratio from 1 to 100 percent and shows it beside a balance and a
 * target size. The tests build a fresh panel for each case, drive it through its setters or its
 * slider, then read the label texts back and, where emissions matter, count value_changed with a
 * spy. Two process-wide settings made in initTestCase, the captions and a German default locale,
 * stay in force for the slots that follow. The last slot covers update calls that must leave the
 * panel as it was.
 */
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "i18n/language_manager.h"
#include "ui/widgets/sizing_panel.h"

using namespace corvane;

class TestSizingPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The path is built by joining adjacent string literals, so the macro has to expand to a
        // literal. The captions must be loaded before the first panel is built.
        LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/swap_panels.json");
        // Panel numbers must not follow the locale (a German locale would write 12,50).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void initial_state()
    {
        SizingPanel panel;
        QCOMPARE(panel.get_ratio(), 10);
        QCOMPARE(panel.ratio_label->text(), QStringLiteral("10%"));
        // Two dashes stand in for the size and the balance until the first update call, so an
        // unknown value is not mistaken for zero.
        QCOMPARE(panel.size_label->text(), QStringLiteral("-- 张"));
        QCOMPARE(panel.balance_label->text(), QStringLiteral("可用余额: -- USDT"));
        QCOMPARE(panel.slider->minimum(), 1);
        QCOMPARE(panel.slider->maximum(), 100);
    }

    void set_ratio_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("emissions");
        QTest::newRow("new value") << 25 << false << 25 << 1;
        // Ten is the ratio a new panel already holds, so nothing changes and nothing is emitted.
        QTest::newRow("same value") << 10 << false << 10 << 0;
        QTest::newRow("signals blocked while preferences load") << 40 << true << 40 << 0;
        // The clamped value decides: 250 becomes 100, which differs from the initial 10, so there
        // is one emission.
        QTest::newRow("above the range is clamped") << 250 << false << 100 << 1;
        QTest::newRow("zero is clamped") << 0 << false << 1 << 1;
        QTest::newRow("negative is clamped") << -5 << false << 1 << 1;
        // Clamping does not depend on signals: 101 still ends as 100 in the ratio and the label,
        // with no emission.
        QTest::newRow("clamped while blocked") << 101 << true << 100 << 0;
    }
    void set_ratio()
    {
        QFETCH(int, percent);
        QFETCH(bool, blocked);
        QFETCH(int, expected);
        QFETCH(int, emissions);
        SizingPanel panel;
        QSignalSpy changed(&panel, &SizingPanel::value_changed);
        // This silences only what the panel itself emits. Its slider is an object of its own and
        // is not blocked.
        panel.blockSignals(blocked);
        panel.set_ratio(percent);
        // Signals suppressed while blocked are dropped, not queued, so unblocking adds nothing to
        // the count.
        panel.blockSignals(false);
        QCOMPARE(panel.get_ratio(), expected);
        // The label shows what the panel holds, never the unclamped request.
        QCOMPARE(panel.ratio_label->text(), QString::number(expected) + QLatin1Char('%'));
        QCOMPARE(changed.count(), emissions);
    }

    void each_slider_step_emits_once()
    {
        SizingPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.slider->setFocus();
        QSignalSpy changed(&panel, &SizingPanel::value_changed);
        // Each key press moves the slider by one, so the ratio goes from 10 to 11, 12 and 13 with
        // one emission per step.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(panel.slider, Qt::Key_Right);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(panel.get_ratio(), 13);
        QCOMPARE(panel.ratio_label->text(), QStringLiteral("13%"));
    }

    void update_balance_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("digits");
        QTest::newRow("one decimal") << 12.5 << "12.50";
        // Rounding carries into the whole part: 99.999 to two decimals is 100.00, not 99.99.
        QTest::newRow("rounds up into the next unit") << 99.999 << "100.00";
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("negative") << -3.456 << "-3.46";
        QTest::newRow("rounded from the double (2.675 is below the tie)") << 2.675 << "2.67";
        QTest::newRow("no thousands separator") << 1234567.891 << "1234567.89";
    }
    void update_balance()
    {
        QFETCH(double, balance);
        QFETCH(QString, digits);
        SizingPanel panel;
        panel.update_balance(balance);
        QCOMPARE(panel.balance_label->text(), QStringLiteral("可用余额: ") + digits + QStringLiteral(" USDT"));
    }

    void update_target_size_data()
    {
        QTest::addColumn<qint64>("long_size");
        QTest::addColumn<qint64>("short_size"); // -1: none given
        QTest::addColumn<bool>("force_split");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        // A short size of 5 is given, but without the split flag only the long size is shown.
        QTest::newRow("one line") << qint64(3) << qint64(5) << false << true << QStringLiteral("3 张");
        QTest::newRow("split for isolated margin")
            << qint64(3) << qint64(5) << true << true << QStringLiteral("多3张\n空5张");
        // The flag alone is not enough: with no short size there is no second line to write, so
        // the text stays in its one-line form.
        QTest::newRow("split without a short size")
            << qint64(3) << qint64(-1) << true << true << QStringLiteral("3 张");
        // Both validity flags are false here, yet the sizes are written as usual and the style
        // check in the test finds no change of look.
        QTest::newRow("invalid sizes change nothing shown")
            << qint64(7) << qint64(9) << true << false << QStringLiteral("多7张\n空9张");
        // The size is far above 4294967295, the largest unsigned 32-bit number, so a narrowing
        // conversion on the way to the label would show other digits.
        QTest::newRow("beyond 32 bits") << qint64(12345678901) << qint64(-1) << false << false
                                        << QStringLiteral("12345678901 张");
    }
    void update_target_size()
    {
        QFETCH(qint64, long_size);
        QFETCH(qint64, short_size);
        QFETCH(bool, force_split);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        SizingPanel panel;
        const QString style = panel.size_label->styleSheet();
        // Only a negative size means "none given"; a zero would be passed on as a real size.
        const std::optional<qint64> short_arg = short_size < 0 ? std::nullopt : std::optional<qint64>(short_size);
        panel.update_target_size(long_size, short_arg, force_split, valid, valid);
        QCOMPARE(panel.size_label->text(), text);
        QCOMPARE(panel.size_label->styleSheet(), style);
    }

    void ignored_updates_change_nothing()
    {
        SizingPanel panel;
        // The ratio, balance and size are moved off their initial values first, so a call that
        // reset the panel would be noticed as well as one that wrote to it.
        panel.set_ratio(60);
        panel.update_balance(5.0);
        panel.update_target_size(4);
        const QStringList before { panel.balance_label->text(), panel.size_label->text(), panel.ratio_label->text() };
        // Attached after set_ratio, whose own emission would otherwise be counted.
        QSignalSpy changed(&panel, &SizingPanel::value_changed);

        // Both arguments lie outside the range of 1 to 100, so honouring either would show in the
        // slider's limits checked below.
        panel.update_slider_range(500);
        panel.update_slider_range(0);
        panel.update_long_amount(123.4);
        panel.update_short_amount(-1.0);
        panel.update_close_sizes(8, 9, false, false);

        // The extra parentheses are needed because braces do not protect commas from the macro,
        // which would otherwise see too many arguments.
        QCOMPARE(
            (QStringList { panel.balance_label->text(), panel.size_label->text(), panel.ratio_label->text() }), before);
        QCOMPARE(panel.slider->minimum(), 1);
        QCOMPARE(panel.slider->maximum(), 100);
        QCOMPARE(panel.get_ratio(), 60);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TestSizingPanel)
#include "test_sizing_panel.moc"
