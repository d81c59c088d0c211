/*
 * Checks that the bounded parser refuses deep nesting with its own error and otherwise behaves
 * like the plain JSON parser. Two builders make texts of an exact depth, and the table places them
 * on both sides of max_json_depth. The last test covers an explicit limit, the parser's own errors
 * and the message.
 */
#include <QTest>

#include <string>

#include "utils/bounded_json.h"

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

// {"code":[[...]],"msg":"x"}: the object plus `arrays` nested arrays, with a member after the deep one (the shape
// whose parse copies the deep member when the object grows).
std::string nested_reply(int arrays)
{
    const auto n = static_cast<std::size_t>(arrays);
    // The outer object is a level too: one array gives {"code":[],"msg":"x"}, which is two levels
    // deep. That is why the table passes max_json_depth - 1 for the deepest accepted reply.
    return "{\"code\":" + std::string(n, '[') + std::string(n, ']') + ",\"msg\":\"x\"}";
}

// The innermost number adds no level, so the depth equals the argument: 2 gives {"a":{"a":1}}.
std::string nested_objects(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(static_cast<std::size_t>(levels), '}');
    return text;
}

} // namespace

class TestBoundedJson : public QObject {
    Q_OBJECT
private slots:
    void depth_bound_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const auto row = [](const char* name, const std::string& text, bool accepted) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << accepted;
        };
        row("arrays up to the bound", nested_reply(max_json_depth - 1), true);
        row("one array past the bound", nested_reply(max_json_depth), false);
        row("200,000 levels", nested_reply(200000), false);
        row("objects up to the bound", nested_objects(max_json_depth), true);
        row("one object past the bound", nested_objects(max_json_depth + 1), false);
        row("brackets inside a text do not nest", "{\"msg\":\"" + std::string(5000, '[') + "\"}", true);
        // The parser sees ["\"[[[\\"]. The first escaped quote does not end the text, so the
        // brackets stay inside it, and the escaped backslash leaves the last quote free to close
        // it.
        row("escaped quotes inside a text", "[\"\\\"[[[\\\\\"]", true);
    }
    void depth_bound()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(JsonTooDeepError, parse_bounded_json(view));
            return;
        }
        const Json value = parse_bounded_json(view);
        QVERIFY(value == Json::parse(view));
    }

    void same_value_and_errors_as_the_parser()
    {
        const std::string text = "{\"msg\":\"\",\"code\":\"0\",\"data\":[{\"ordId\":\"1\",\"sCode\":\"0\"}]}";
        QCOMPARE(parse_bounded_json(text).dump(), text); // members in their order
        // Text that is not JSON must raise the parser's own error, not the depth error, so that
        // callers can tell the two apart.
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, parse_bounded_json("<html>502 Bad Gateway</html>"));
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, parse_bounded_json(""));
        // The limit is inclusive: with 2, two levels pass and three are refused.
        QVERIFY(parse_bounded_json("[[1]]", 2) == Json::parse("[[1]]"));
        QVERIFY_THROWS_EXCEPTION(JsonTooDeepError, parse_bounded_json("[[[1]]]", 2));
        try {
            parse_bounded_json(nested_reply(1000));
            QFAIL("a reply nested 1001 levels was accepted");
        } catch (const JsonTooDeepError& error) {
            QCOMPARE(std::string(error.what()), std::string("JSON nested deeper than 256 levels"));
        }
    }
};

QTEST_GUILESS_MAIN(TestBoundedJson)
#include "test_bounded_json.moc"
