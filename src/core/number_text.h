// Option values as numbers (and a colour): the whole text must be a value of
// the option's type, or it is refused (nothing is guessed from a prefix).
#pragma once

#include <cstdint>

// An optional sign and decimal digits only, within 32 bits: "+16" is 16;
// "16x", "16.7", "", " 16", "0x10" and values beyond the range are refused.
bool parse_whole_number(const char* text, int32_t* value);

// The whole text as strtod reads it in the C locale (whatever the process's
// locale), finite, with no leading or trailing space: ".5", "5e-1", "4." and
// "0x1p2" are numbers; "0,5", "abc", "", "0.5 ", "nan", "inf" and "1e400"
// are refused.
bool parse_real_number(const char* text, double* value);

// A colour as six hexadecimal digits RRGGBB, optionally after a '#'.
bool parse_rgb_hex(const char* text, uint8_t rgb[3]);
