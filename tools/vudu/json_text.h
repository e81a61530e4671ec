// JSON string literals for the commands' machine-readable output.
#pragma once

#include <string>
#include <string_view>

// The text as a quoted JSON string; control and non-ASCII bytes are escaped.
std::string JsonString(std::string_view text);
