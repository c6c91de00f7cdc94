// The public BMP test corpus: exactly the uncompressed 24-bit files decode,
// to the pixels of their reference dumps; everything else is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "bmp/bmp.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSuite = QUORVANE_SOURCE_DIR "/tests/bmp/bmpsuite";

// Binary mode matters because the pixel bytes of a dump may look like line endings.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file in the four folders is read, and its folder-qualified name decides whether success or
// refusal is expected.
TEST(BmpSuite, AcceptsExactlyTheTwentyFourBitFilesWithTheirPixels) {
  const std::set<std::string> accepted = {"g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp",
                                          "q/rgb24lprof.bmp"};
  int seen = 0, decoded = 0;
  for (const char* dir : {"g", "q", "b", "x"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / dir)) {
      const std::string name = std::string(dir) + "/" + entry.path().filename().string();
      SCOPED_TRACE(name);
      ++seen;
      BmpImage img;
      BmpResult res = bmp_read(entry.path().c_str(), &img);
      if (!accepted.count(name)) {
        EXPECT_TRUE(res.status == BmpStatus::invalid || res.status == BmpStatus::short_file);
        // A reason text is required only for invalid; short_file already says what went wrong.
        if (res.status == BmpStatus::invalid) {
          EXPECT_FALSE(res.reason.empty());
        }
        continue;
      }
      ASSERT_EQ(res.status, BmpStatus::ok) << res.reason;
      ++decoded;
      // Reference: "W H\n", then rows from the top, R G B per pixel.
      std::string ref = slurp(kSuite / "expected" / (std::string(dir) + "_" +
                                                     entry.path().stem().string() + ".rgb"));
      std::istringstream head(ref);
      int w = 0, h = 0;
      head >> w >> h;
      ASSERT_EQ(img.hsize, w);
      ASSERT_EQ(img.vsize, h);
      const char* px = ref.data() + ref.find('\n') + 1;
      // The exact length is settled before the loop, so px[3 * i + 2] stays inside the dump for
      // each pixel: a 2 x 2 image needs 12 bytes after the header line.
      ASSERT_EQ(ref.size() - (px - ref.data()), size_t(3) * w * h);
      size_t mismatches = 0;
      // Mismatches are summed so that a wrong image gives one failure instead of one per pixel.
      // The casts matter where char is signed: byte 200 would otherwise read as -56.
      for (size_t i = 0; i < size_t(w) * h; ++i)
        mismatches += img.R[i] != uint8_t(px[3 * i]) || img.G[i] != uint8_t(px[3 * i + 1]) ||
                      img.B[i] != uint8_t(px[3 * i + 2]);
      EXPECT_EQ(mismatches, 0u);
    }
  }
  // These totals catch a corpus that is missing or incomplete, where the loop alone would pass
  // with nothing to check.
  EXPECT_EQ(decoded, 4);
  EXPECT_GT(seen, 80);
}

} // namespace
