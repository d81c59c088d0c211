/*
 * Reads one field, "v", through lenient readers that fall back on a default and strict readers
 * that throw ReplyFormatError, and compares the outcomes. The table test parses each row's record
 * once and hands it to both families and to the text reader, so a row states six results for the
 * same input. Two helpers fold a strict read's outcomes into one string, which lets a refusal
 * stand in the table as data. The other tests cover values written as text and inputs of the wrong
 * shape.
 */
#include <QTest>

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json_fields.h"

using namespace corvane;
using namespace corvane::json_fields;

namespace {

// What a strict number read gives: the number, "absent", or "refused" when it throws.
QString strict_number(const Json& record)
{
    try {
        const std::optional<double> value = optional_number(record, "v");
        return value ? QString::number(*value) : QStringLiteral("absent");
    } catch (const ReplyFormatError&) {
        return QStringLiteral("refused");
    }
}

QString strict_text(const Json& record)
{
    try {
        const std::optional<std::string> value = optional_text(record, "v");
        // The test is on the optional and not on the text in it, so an empty string comes back as
        // "" and stays distinct from "absent".
        return value ? QString::fromStdString(*value) : QStringLiteral("absent");
    } catch (const ReplyFormatError&) {
        return QStringLiteral("refused");
    }
}

} // namespace

// The two families side by side on one field: a hand-edited file falls back on the default, a reply that says
// something unreadable is refused.
class TestJsonFields : public QObject {
    Q_OBJECT
private slots:
    void policies_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<double>("lenient_number");
        QTest::addColumn<QString>("lenient_text");
        QTest::addColumn<qint64>("lenient_whole");
        QTest::addColumn<QString>("strict_number");
        QTest::addColumn<QString>("strict_text");
        QTest::addColumn<QString>("as_text"); // field_value_text
        // Defaults: number -1, text "default", whole 7.
        QTest::newRow("absent") << QByteArray(R"({})") << -1.0 << "default" << qint64(7) << "absent"
                                << "absent"
                                << "";
        QTest::newRow("a number") << QByteArray(R"({"v":2.5})") << 2.5 << "default" << qint64(7) << "2.5"
                                  << "refused"
                                  << "2.5";
        // 25.0 has no fractional part, so the whole reader takes it as 25, while 2.5 above gives
        // the default 7. The text form keeps the fraction as "25.0".
        QTest::newRow("a whole number as a fraction")
            << QByteArray(R"({"v":25.0})") << 25.0 << "default" << qint64(25) << "25"
            << "refused"
            << "25.0";
        // The strict number reader also takes a number written as text; the lenient one wants a
        // JSON number and falls back to -1.
        QTest::newRow("a decimal text") << QByteArray(R"({"v":"2.5"})") << -1.0 << "2.5" << qint64(7) << "2.5"
                                        << "2.5"
                                        << "2.5";
        QTest::newRow("an empty text") << QByteArray(R"({"v":""})") << -1.0 << "" << qint64(7) << "refused"
                                       << ""
                                       << "";
        // A null is not the same as a missing field to the strict readers: they refuse it.
        QTest::newRow("null") << QByteArray(R"({"v":null})") << -1.0 << "default" << qint64(7) << "refused"
                              << "refused"
                              << "";
        // 1e300 fits a double but not a 64-bit integer, so the whole reader alone among the number
        // readers falls back.
        QTest::newRow("out of range") << QByteArray(R"({"v":1e300})") << 1e300 << "default" << qint64(7)
                                      << QString::number(1e300) << "refused"
                                      << "1e+300";
    }
    void policies()
    {
        QFETCH(QByteArray, record);
        QFETCH(double, lenient_number);
        QFETCH(QString, lenient_text);
        QFETCH(qint64, lenient_whole);
        QFETCH(QString, strict_number);
        QFETCH(QString, strict_text);
        QFETCH(QString, as_text);
        const Json object = Json::parse(record.toStdString());
        QCOMPARE(number_or_default(object, "v", -1.0), lenient_number);
        QCOMPARE(QString::fromStdString(text_or_default(object, "v", "default")), lenient_text);
        QCOMPARE(qint64(whole_or_default<std::int64_t>(object, "v", 7)), lenient_whole);
        // QFETCH has declared a local variable of the same name, which hides the helper; the
        // leading :: reaches the function.
        QCOMPARE(::strict_number(object), strict_number);
        QCOMPARE(::strict_text(object), strict_text);
        QCOMPARE(QString::fromStdString(field_value_text(object, "v")), as_text);
    }

    // A value as text keeps a string as it is and writes anything else compactly, members in their order.
    void values_as_text()
    {
        const Json record = Json::parse(R"({"s":" a, b ","o":{"z":1,"a":[true,null]},"n":null})");
        QCOMPARE(value_text(record.at("s")), std::string(" a, b "));
        QCOMPARE(value_text(record.at("o")), std::string(R"({"z":1,"a":[true,null]})"));
        // A null value is written as "null" here, whereas field_value_text gives an empty string
        // for a null field.
        QCOMPARE(value_text(record.at("n")), std::string("null"));
        QCOMPARE(field_value_text(record, "o"), std::string(R"({"z":1,"a":[true,null]})"));
        QCOMPARE(field_value_text(Json::array({ 1 }), "v"), std::string());
        // Text that is not UTF-8 (never in a parsed reply) inside a value is replaced rather than thrown on.
        QCOMPARE(value_text(Json::array({ std::string("\xff") })), std::string("[\"\xEF\xBF\xBD\"]"));
    }

    void strict_readers_refuse_what_is_not_a_record()
    {
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, optional_number(Json::array({ 1 }), "v"));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, required_number(Json::object(), "v"));
        // An empty list is refused even with code "0", and so is a list whose first element is not
        // an object.
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, first_record(Json { { "code", "0" }, { "data", Json::array() } }));
        QVERIFY_THROWS_EXCEPTION(ReplyFormatError, first_record(Json { { "data", Json::array({ "x" }) } }));
        const Json reply { { "data", Json::array({ Json { { "ordId", "1" } } }) } };
        QCOMPARE(first_record(reply).at("ordId").get<std::string>(), std::string("1"));
        // The lenient readers take anything, a list included.
        QCOMPARE(number_or_default(Json::array({ 1 }), "v", -1.0), -1.0);
    }
};

QTEST_MAIN(TestJsonFields)
#include "test_json_fields.moc"
