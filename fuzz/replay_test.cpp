// Every seed and every committed regression input goes through the fuzz
// entry points once; a fault aborts the test (and the sanitizers report it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The signatures match so that replay can take any of these as its entry pointer. With C linkage
// only the name ties a declaration to its definition, so the names must agree with the renamed
// entry points.
extern "C" int FuzzBmpInput(const uint8_t* data, size_t size);
extern "C" int FuzzRunInput(const uint8_t* data, size_t size);
extern "C" int FuzzPngInput(const uint8_t* data, size_t size);
extern "C" int FuzzJpegInput(const uint8_t* data, size_t size);
extern "C" int FuzzDeflateInput(const uint8_t* data, size_t size);
extern "C" int FuzzGifInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Stream buffer iterators take every byte as it is, whereas formatted reading would skip
// whitespace.
std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns how many files were run. The tests require more than zero, so a missing or empty seed
// directory fails instead of passing unnoticed. The entry's return value is not looked at: a fault
// shows as an abort.
int replay(const std::string& target, int (*entry)(const uint8_t*, size_t)) {
  int count = 0;
  for (const char* set : {"seeds", "regressions"}) {
    const fs::path dir = fs::path(QUORVANE_SOURCE_DIR) / "fuzz" / set / target;
    // directory_iterator throws on a missing directory, and a target need not have both sets.
    if (!fs::exists(dir)) continue;
    for (const auto& entry_path : fs::directory_iterator(dir)) {
      // Hidden files are not inputs and must not add to the count.
      if (entry_path.path().filename().string()[0] == '.') continue;
      std::vector<uint8_t> data = slurp(entry_path.path());
      entry(data.data(), data.size());
      ++count;
    }
  }
  return count;
}

TEST(FuzzReplay, ReaderInputs) { EXPECT_GT(replay("bmp", FuzzBmpInput), 0); }
TEST(FuzzReplay, WholeRunInputs) { EXPECT_GT(replay("run", FuzzRunInput), 0); }
TEST(FuzzReplay, PngInputs) { EXPECT_GT(replay("png", FuzzPngInput), 0); }
TEST(FuzzReplay, JpegInputs) { EXPECT_GT(replay("jpeg", FuzzJpegInput), 0); }
TEST(FuzzReplay, DeflateInputs) { EXPECT_GT(replay("deflate", FuzzDeflateInput), 0); }
// One directory serves both readers, because the GIF entry point hands the same bytes to the
// palette reader.
TEST(FuzzReplay, GifAndPaletteInputs) { EXPECT_GT(replay("gif", FuzzGifInput), 0); }

} // namespace
