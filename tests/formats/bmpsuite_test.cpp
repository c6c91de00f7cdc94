// The public BMP test corpus: every file of g/ decodes to the pixels of its
// reference dump; q/ and b/ files are decoded or refused, never more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "formats/bmp.h"

namespace {

namespace fs = std::filesystem;
// The macro has to expand to a string literal, as it is joined to the path by literal
// concatenation.
const fs::path kSuite = QUORVANE_SOURCE_DIR "/tests/formats/bmpsuite";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Number of pixels that differ from the dump ("W H\n", then rows from the
// top, R G B per pixel); -1 when the sizes differ.
long mismatches(const BmpImage& img, const std::string& ref) {
  std::istringstream head(ref);
  int w = 0, h = 0;
  head >> w >> h;
  // Pixel bytes start right after the first newline. They are indexed directly because formatted
  // extraction would skip bytes that happen to equal whitespace.
  const char* px = ref.data() + ref.find('\n') + 1;
  // The exact length check keeps the loop below inside ref: a 2x2 dump must have 12 bytes after
  // its header line.
  if (img.hsize != w || img.vsize != h || ref.size() - (px - ref.data()) != size_t(3) * w * h)
    return -1;
  long bad = 0;
  // The casts matter where char is signed, since a stored 200 would otherwise compare as -56. The
  // || chain adds at most 1 per pixel, however many channels differ.
  for (size_t i = 0; i < size_t(w) * h; ++i)
    bad += img.R[i] != uint8_t(px[3 * i]) || img.G[i] != uint8_t(px[3 * i + 1]) ||
           img.B[i] != uint8_t(px[3 * i + 2]);
  return bad;
}

TEST(BmpSuite, EveryFileWithADumpDecodesToItAndTheRestIsReadOrRefused) {
  int with_dump = 0, seen = 0;
  for (const char* dir : {"g", "q", "b", "x"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / dir)) {
      const std::string name = std::string(dir) + "/" + entry.path().filename().string();
      SCOPED_TRACE(name);
      ++seen;
      BmpImage img;
      BmpResult res = bmp_read(entry.path().c_str(), &img);
      // The directory becomes a prefix, so g/pal8.bmp is compared with expected/g_pal8.rgb.
      const fs::path dump =
          kSuite / "expected" / (std::string(dir) + "_" + entry.path().stem().string() + ".rgb");
      if (fs::exists(dump)) {
        ++with_dump;
        ASSERT_EQ(res.status, BmpStatus::ok) << res.reason;
        EXPECT_EQ(mismatches(img, slurp(dump)), 0);
        EXPECT_FALSE(res.transparent || res.translucent);
        continue;
      }
      EXPECT_NE(std::string(dir), "g") << "every good file has a dump";
      if (res.status == BmpStatus::ok) {
        EXPECT_EQ(img.R.size(), size_t(img.hsize) * img.vsize);
      } else {
        EXPECT_TRUE(res.status == BmpStatus::invalid || res.status == BmpStatus::short_file);
        // A reason must be present exactly when the status is invalid; a short file carries none.
        EXPECT_EQ(res.status == BmpStatus::invalid, !res.reason.empty()) << res.reason;
        EXPECT_TRUE(img.R.empty());
      }
    }
  }
  // The exact count catches lost or misnamed dumps, which would otherwise send their files down
  // the lenient branch unnoticed.
  EXPECT_EQ(with_dump, 29);
  EXPECT_GT(seen, 80);
}

TEST(BmpSuite, APipeGivesWhatTheFileGives) {
  // Damaged files are in the list too, so refusals through a pipe must match in status and reason.
  for (const char* name : {"g/pal4rle.bmp", "g/pal8os2.bmp", "g/rgb16-565.bmp", "g/rgb32bf.bmp",
                           "g/pal8topdown.bmp", "b/shortfile.bmp", "b/badrle.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = (kSuite / name).string();
    BmpImage from_file, from_pipe;
    BmpResult a = bmp_read(path.c_str(), &from_file);
    FILE* pipe = popen(("cat " + path).c_str(), "r");
    ASSERT_TRUE(pipe);
    InputStream in = stream_from_file(pipe);
    // A pipe has no known length, reported as -1, so the decoder has to find a short file by
    // running out of data.
    EXPECT_EQ(in.length, -1);
    BmpResult b = bmp_decode(in, ReadOptions{}, &from_pipe);
    pclose(pipe);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(from_file.R, from_pipe.R);
    EXPECT_EQ(from_file.G, from_pipe.G);
    EXPECT_EQ(from_file.B, from_pipe.B);
  }
}

} // namespace
