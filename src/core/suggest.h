// The "did you mean" suggestion for a mistyped option, from the option table.
#pragma once

#include <string>
#include <string_view>

// The spelling closest to a mistyped option ("-irosu" gives "-irosuu",
// "--colours" "--colors"), with its dashes; empty when none is close.
std::string SuggestOption(std::string_view typed);
