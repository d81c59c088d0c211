#include "utils/bounded_json.h"

#include <string>

namespace corvane {

nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth)
{
    using Json = nlohmann::ordered_json;
    // The callback sees each array and object as it opens, with the number of containers around it; throwing
    // there ends the parse at once, with a tree no deeper than the bound (which its destructor frees).
    const Json::parser_callback_t bound = [max_depth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= max_depth)
            throw JsonTooDeepError("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        return true;
    };
    return Json::parse(text.begin(), text.end(), bound);
}

} // namespace corvane
