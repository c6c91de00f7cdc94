// Whole and real option values, read strictly.
#include "core/number_text.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

bool parse_whole_number(const char* text, int32_t* value) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (*p == '\0') return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // The bound is one past INT32_MAX so that the digits of -2147483648 get through, and stopping
    // here keeps v from overflowing 64 bits however long the text is.
    if (v > int64_t(INT32_MAX) + 1) return false; // no digit can bring it back
  }
  if (negative) v = -v;
  // Only now is the sign known to count: "-2147483648" passes, "2147483648" does not.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

bool parse_real_number(const char* text, double* value) {
  // strtod would skip leading space; trailing space stops it short of the end.
  if (*text == '\0' || *text == ' ' || (*text >= '\t' && *text <= '\r')) return false;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char* end = nullptr;
  const double v = strtod_l(text, &end, c_locale);
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parse_rgb_hex(const char* text, uint8_t rgb[3]) {
  if (*text == '#') ++text;
  uint8_t v[3] = {0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    // The terminating zero is no digit either, so a short text ends here and nothing past it is
    // read.
    if (d < 0) return false;
    // Two digits a channel, high one first: "80" gives 8, then 8 * 16 + 0 = 128.
    v[i / 2] = uint8_t(v[i / 2] * 16 + d);
  }
  if (text[6] != '\0') return false;
  for (int i = 0; i < 3; ++i) rgb[i] = v[i];
  return true;
}
