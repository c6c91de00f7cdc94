// A size check for the decoders' tests: it refuses one size and counts how
// often it is asked, so a test can see it is asked once, before any pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/image.h"

struct SizeRefusal {
  int32_t width, height;
  int calls = 0;
  ReadOptions options() {
    ReadOptions opts;
    opts.check_size = [this](int32_t w, int32_t h) {
      ++calls;
      return w == width && h == height ? "too large" : "";
    };
    return opts;
  }
  // The decoder asked once and stopped at the answer, handing out no pixels.
  void expect_refused(const ReadResult& res, const DecodedImage& img) const {
    EXPECT_EQ(res.status, ReadStatus::rejected);
    EXPECT_EQ(res.reason, "too large");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(img.R.empty());
  }
};
