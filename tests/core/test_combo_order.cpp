/*
 * Checks the plain data types of composite orders in memory: a record with its defaults, the text
 * values of its two enumerations, the one-line text of a result and the table that holds records
 * by id. Each case builds its own values, so none depends on another or on the order they run in.
 * The result texts are table-driven: the slot ending in _data fills the rows, and Qt Test runs the
 * slot of the same name once per row.
 */
#include <QtTest>

#include <thread>

#include "core/combo_order.h"

using namespace corvane;
using namespace Qt::StringLiterals;

class TestComboOrder : public QObject {
    Q_OBJECT
private slots:
    void record_defaults_and_own_clock()
    {
        // Read before the record is built: together with the later reading it brackets
        // create_time, so no fixed clock is needed.
        const QDateTime before = QDateTime::currentDateTime();
        const ComboOrder first {
            .combo_id = "oco_1_2", .combo_type = ComboOrderType::OCO, .inst_id = "BTC-USDT-SWAP", .order1_id = "1"
        };
        QVERIFY(!first.order2_id && !first.algo_id && !first.price1 && !first.price2 && !first.size);
        QCOMPARE(first.status, ComboOrderStatus::ACTIVE);
        QVERIFY(first.create_time >= before && first.create_time <= QDateTime::currentDateTime());
        QCOMPARE(first.create_time.timeSpec(), Qt::LocalTime);

        // Each record reads the clock itself: no default is shared between records.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ComboOrder second {
            .combo_id = "long_tp_3", .combo_type = ComboOrderType::LONG_TP, .inst_id = "X", .order1_id = "3"
        };
        // Strictly later: QDateTime counts whole milliseconds, so without the pause both records
        // could carry the same time even though each read the clock.
        QVERIFY(second.create_time > first.create_time);
    }

    void members_are_their_values()
    {
        QVERIFY(ComboOrderStatus::FILLED == "filled");
        QVERIFY(ComboOrderType::OCO == "oco");
        const QStringList types { QString::fromLatin1(value(ComboOrderType::OCO)),
            QString::fromLatin1(value(ComboOrderType::LONG_TP)), QString::fromLatin1(value(ComboOrderType::SHORT_TP)) };
        QCOMPARE(types, (QStringList { u"oco"_s, u"long_tp"_s, u"short_tp"_s }));
        const QStringList states { QString::fromLatin1(value(ComboOrderStatus::ACTIVE)),
            QString::fromLatin1(value(ComboOrderStatus::FILLED)),
            QString::fromLatin1(value(ComboOrderStatus::CANCELED)),
            QString::fromLatin1(value(ComboOrderStatus::FAILED)) };
        QCOMPARE(states, (QStringList { u"active"_s, u"filled"_s, u"canceled"_s, u"failed"_s }));
    }

    void result_text_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("combo_id");
        QTest::addColumn<QString>("error_msg");
        QTest::addColumn<QString>("error_code");
        QTest::addColumn<QString>("text");
        // An empty cell stands for a missing field.
        QTest::newRow("success") << true << u"oco_1_2"_s << u""_s << u""_s << u"✅ 成功 | ID: oco_1_2"_s;
        // The code stands before the message; where either is missing the text shows None in its
        // place, as the next two rows expect.
        QTest::newRow("failure with code")
            << false << u""_s << u"rejected"_s << u"51008"_s << u"❌ 失败 | 51008: rejected"_s;
        QTest::newRow("failure without code")
            << false << u""_s << u"timed out"_s << u""_s << u"❌ 失败 | None: timed out"_s;
        QTest::newRow("failure with nothing") << false << u""_s << u""_s << u""_s << u"❌ 失败 | None: None"_s;
    }

    void result_text()
    {
        QFETCH(bool, success);
        QFETCH(QString, combo_id);
        QFETCH(QString, error_msg);
        QFETCH(QString, error_code);
        QFETCH(QString, text);
        // A QString column cannot hold a missing value, so an empty cell becomes nullopt. A field
        // that is present but empty cannot be expressed in this table.
        const auto given = [](const QString& cell) {
            return cell.isEmpty() ? std::nullopt : std::optional<std::string>(cell.toStdString());
        };
        ComboOrderResult result;
        result.success = success;
        result.combo_id = given(combo_id);
        result.error_msg = given(error_msg);
        result.error_code = given(error_code);
        QCOMPARE(QString::fromStdString(result.text()), text);
    }

    void table_keeps_first_place_on_replace()
    {
        ComboOrderTable table;
        const auto make = [](const std::string& id, const std::string& order) {
            return std::make_shared<ComboOrder>(
                ComboOrder { .combo_id = id, .combo_type = ComboOrderType::OCO, .inst_id = "X", .order1_id = order });
        };
        table.put(make("a", "1"));
        table.put(make("b", "2"));
        // Putting "a" again replaces its record but keeps its place: after a, b, a the table has
        // two entries, "a" still in front and now with order 3.
        table.put(make("a", "3"));
        QCOMPARE(table.size(), size_t(2));
        QCOMPARE(table.entries().front().first, std::string("a"));
        QCOMPARE(table.entries().front().second->order1_id, std::string("3"));
        QVERIFY(table.erase("a"));
        // The second erase finds nothing and says so by returning false; "b" must survive both
        // calls.
        QVERIFY(!table.erase("a"));
        QVERIFY(!table.find("a"));
        QCOMPARE(table.find("b")->order1_id, std::string("2"));
    }
};

QTEST_GUILESS_MAIN(TestComboOrder)
#include "test_combo_order.moc"
