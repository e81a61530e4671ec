// JSON string literals for machine-readable output.
#ifndef VUDU_WALK_JSON_TEXT_H
#define VUDU_WALK_JSON_TEXT_H

#include <string>
#include <string_view>

namespace vudu {

// The text as a quoted JSON string; control and non-ASCII bytes are escaped.
std::string JsonString(std::string_view text);

// The same, appended to out.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace vudu

#endif
