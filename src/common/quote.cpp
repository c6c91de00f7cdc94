// Quoting of file names for diagnostics.
#include "common/quote.h"

#include <cstdint>

namespace {

// Length of the valid, printable UTF-8 character that starts s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  size_t len;
  uint32_t cp;
  // C0 and C1 could only start overlong forms of ASCII, and F5 and above would pass 0x10FFFF, so
  // none can start a character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six low bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest code point that needs each length, indexed by len: E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp <= 0x9F) return 0; // C1 controls: some terminals act on them
  return len;
}

} // namespace

std::string QuotedName(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (size_t i = 0; i < name.size();) {
    const uint8_t c = static_cast<uint8_t>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\' || c == '\'') out += '\\';
      out += char(c);
      ++i;
      continue;
    }
    // A length of 0 leads to the switch, which escapes this byte alone, so a valid character right
    // after a broken sequence is still kept.
    if (size_t len = c >= 0x80 ? utf8_length(name, i) : 0) {
      out.append(name, i, len);
      i += len;
      continue;
    }
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      // Also takes 0x7F and refused high bytes; 0x1B becomes \x1b.
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++i;
  }
  out += '\'';
  return out;
}
