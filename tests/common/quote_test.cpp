// File names as diagnostics show them: one line, nothing a terminal acts on,
// readable text left alone.
#include <gtest/gtest.h>

#include <string>

#include "common/quote.h"

namespace {

TEST(QuotedName, EscapesWhatATerminalWouldActOnAndKeepsText) {
  struct Case {
    std::string name, quoted;
  } cases[] = {
      {"out.bmp", "'out.bmp'"},
      {"", "''"},
      {"it's a\\b", "'it\\'s a\\\\b'"},
      {"two\nlines\r\t", "'two\\nlines\\r\\t'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {std::string("nul\0byte", 8), "'nul\\x00byte'"},
      {"\x7f\x01", "'\\x7f\\x01'"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80'"},
      {"\xc2\x9b[1m", "'\\xc2\\x9b[1m'"},             // a C1 control in UTF-8: CSI
      {"\xc2\xa0", "'\xc2\xa0'"},                     // the first character after the C1 range
      {"\xff\xfe", "'\\xff\\xfe'"},                   // no UTF-8 at all
      {"\xc0\xaf", "'\\xc0\\xaf'"},                   // overlong
      {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},          // a surrogate
      {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"}, // beyond U+10FFFF
      {"cut \xe6\x97", "'cut \\xe6\\x97'"},           // a character cut short
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedName(c.name), c.quoted);
}

} // namespace
