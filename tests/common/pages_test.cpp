#include "common/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A release gives back only the whole pages inside its span: every byte
// outside stays, however the span sits across pages and page tables, on
// one thread or several.
TEST(DropPages, KeepsEveryByteOutsideTheSpan) {
  constexpr size_t kBytes = size_t(9) << 20;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBytes]);
  const struct {
    size_t from, bytes;
  } spans[] = {{0, kBytes}, {1, kBytes - 2}, {4095, (size_t(5) << 20) + 3}, {100, 4000}};
  for (const auto& s : spans)
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE("from " + std::to_string(s.from) + " bytes " + std::to_string(s.bytes) +
                   " threads " + std::to_string(threads));
      for (size_t i = 0; i < kBytes; ++i) buffer[i] = uint8_t(i % 251 + 1);
      uint8_t* span = buffer.get() + s.from;
      DropPagesOnThreads(span, s.bytes, threads);
      size_t changed = 0;
      for (size_t i = 0; i < kBytes; ++i) {
        const bool inside = i >= s.from && i < s.from + s.bytes;
        if (buffer[i] == uint8_t(i % 251 + 1)) continue;
        ++changed;
        ASSERT_TRUE(inside) << "byte " << i;
        ASSERT_EQ(buffer[i], 0) << "byte " << i;
      }
#if defined(__linux__)
      // The span of many pages lost its whole pages (the small one has
      // none, and one thread leaves them to the free).
      if (s.bytes > (size_t(4) << 20) && threads != 1) {
        EXPECT_GT(changed, size_t(0));
      }
#endif
    }
}

} // namespace
