#include "utils/bounded_json.h"

#include <string>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

// The parser's own tree builder, with a count of the arrays and objects open.  Refusing one that would open below
// the bound stops the parse at once, with a tree no deeper than the bound (which its destructor frees).
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    BoundedTreeBuilder(Json& result, int max_depth)
        : Builder(result, true)
        , _max_depth(max_depth)
    {
    }

    bool start_object(std::size_t size) { return open() && Builder::start_object(size); }
    bool end_object()
    {
        --_depth;
        return Builder::end_object();
    }
    bool start_array(std::size_t size) { return open() && Builder::start_array(size); }
    bool end_array()
    {
        --_depth;
        return Builder::end_array();
    }

    bool refused() const { return _refused; }

private:
    bool open()
    {
        _refused = ++_depth > _max_depth;
        return !_refused;
    }

    int _max_depth;
    int _depth = 0;
    bool _refused = false;
};

} // namespace

nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth)
{
    Json result;
    BoundedTreeBuilder builder(result, max_depth);
    // Text that is not JSON throws the parser's parse_error from the builder, as Json::parse does.
    Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.refused())
        throw JsonTooDeepError("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    return result;
}

} // namespace corvane
