#include <QTest>

#include "utils/number_text.h"

using namespace corvane;

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void shortest_and_wire_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("wire");
        QTest::newRow("whole") << 100.0 << "100.0" << "100.0";
        QTest::newRow("small positional") << 0.0001 << "0.0001" << "0.0001";
        QTest::newRow("below 1e-4") << 5e-05 << "5e-05" << "0.00005";
        QTest::newRow("mantissa digits") << 1.5e-05 << "1.5e-05" << "0.000015";
        QTest::newRow("large") << 1e16 << "1e+16" << "10000000000000000.0";
        QTest::newRow("just below 1e16") << 9999999999999998.0 << "9999999999999998.0" << "9999999999999998.0";
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004" << "0.30000000000000004";
        QTest::newRow("negative") << -2.5 << "-2.5" << "-2.5";
        QTest::newRow("zero") << 0.0 << "0.0" << "0.0";
    }
    void shortest_and_wire()
    {
        QFETCH(double, value);
        QFETCH(QString, shortest);
        QFETCH(QString, wire);
        QCOMPARE(QString::fromStdString(num::shortest_text(value)), shortest);
        QCOMPARE(QString::fromStdString(num::wire_text(value)), wire);
    }

    void floor_on_decimal_digits()
    {
        QCOMPARE(num::floor_to_step(0.29, 0.01), 0.29);
        QCOMPARE(num::floor_to_step(0.299, 0.01), 0.29);
        QCOMPARE(num::floor_to_step(1.0000155, 1.5e-05), 1.000005);
        QCOMPARE(num::step_decimals(1.5e-05), 6);
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "test_number_text.moc"
