#pragma once
// Parsing of JSON text from outside the program (exchange replies) with a bound on its nesting.
//
// A value nested a few hundred thousand levels deep overflows the stack, and not only in code that walks it: an
// ordered object copies its members whenever its member list grows (std::pair<const std::string, json> has no
// non-throwing move), so the parser itself copies a deep member recursively as soon as another member follows it;
// copying, comparing and dumping a value recurse once per level as well; only the parser's own loop and the
// destructor are iterative.  The bound is checked as each array or object opens, before anything below it is
// built, so no deep value is ever made, copied or written.

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

// Far above any reply of the exchange (a handful of levels), far below what the stack could take.
inline constexpr int max_json_depth = 256;

// The text nests arrays and objects deeper than the bound.
class JsonTooDeepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `text` as nlohmann::ordered_json::parse does (its parse_error for text that is not JSON), refusing with
// JsonTooDeepError text that nests more than `max_depth` arrays and objects inside one another.
nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth = max_json_depth);

} // namespace corvane
