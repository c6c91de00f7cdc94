// The real binary on every file of the public BMP corpus, and on an image too
// large for the memory it may use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/bmp.h"

namespace {

namespace fs = std::filesystem;

TEST(Corpus, EveryFileIsConvertedOrRefusedCleanly) {
  const fs::path suite = QUORVANE_SOURCE_DIR "/tests/formats/bmpsuite";
  int accepted = 0, refused = 0;
  TempDir dir;
  for (const char* sub : {"g", "q", "b", "x"}) {
    for (const auto& entry : fs::directory_iterator(suite / sub)) {
      SCOPED_TRACE(entry.path().string());
      RunResult r =
          run_quorvane({"-i", entry.path().string(), "-o", "out", "-irosuu", "16"}, dir.path, 120);
      ASSERT_LT(r.status, 128) << "crashed or hung: " << r.err;
      if (r.status == 0) {
        ++accepted;
        BmpImage in;
        ASSERT_EQ(bmp_read(entry.path().c_str(), &in).status, BmpStatus::ok);
        EXPECT_EQ(read_file(dir.file("out.bmp")).size(), bmp_size8(in.hsize, in.vsize));
        fs::remove(dir.file("out.bmp"));
      } else {
        ++refused;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.rfind("quorvane: '" + entry.path().string() + "': ", 0) == 0 ||
                    r.err == "InputFileSizeError!!!\n")
            << r.err;
        EXPECT_EQ(r.out, "");
      }
      EXPECT_TRUE(list_dir(dir.path).empty());
    }
  }
  EXPECT_EQ(accepted, 75);
  EXPECT_EQ(refused, 14);
}

#if QUORVANE_SANITIZED
TEST(Corpus, ImageTooLargeForMemoryEndsWithAMessage) {
  GTEST_SKIP() << "the sanitizers need an unlimited address space";
}
#else
TEST(Corpus, ImageTooLargeForMemoryEndsWithAMessage) {
  // 3000 x 2000 pixels: the byte planes and the index map alone take 42 MB,
  // more than the limit leaves, which the check of the header finds.
  TempDir dir;
  BmpImage img;
  img.hsize = 3000;
  img.vsize = 2000;
  std::vector<int32_t> index(size_t(3000) * 2000);
  for (size_t i = 0; i < index.size(); ++i) index[i] = int32_t(i % 251);
  std::vector<uint8_t> pal(251);
  for (int i = 0; i < 251; ++i) pal[i] = uint8_t(i);
  FILE* f = std::fopen(dir.file("big.bmp").c_str(), "wb");
  ASSERT_TRUE(bmp_write24(f, 3000, 2000, pal.data(), pal.data(), pal.data(), index.data()));
  std::fclose(f);
  RunResult r = run_quorvane({"-i", "big.bmp", "-o", "out"}, dir.path, 120, {}, 40u << 20);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("quorvane: out of memory (the image needs about "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the address-space limit (ulimit -v) leaves "), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"big.bmp"});
}
#endif

} // namespace
