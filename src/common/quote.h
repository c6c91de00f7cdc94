// File names as diagnostics show them.
#pragma once

#include <string>
#include <string_view>

// name between single quotes, safe to print on one line of a terminal: a
// backslash and a quote are escaped, control characters become \n, \t, ... or
// \xHH, and so does every byte that is not part of a valid UTF-8 character or
// that encodes a C1 control. Printable text, non-ASCII letters included,
// stays as it is.
std::string QuotedName(std::string_view name);
