// The real binary on PNG and JPEG inputs, PNG outputs, pipes and alpha: the
// same picture in any format gives the same result, and a PNG output holds
// the pixels of the BMP output of the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/bmp.h"
#include "formats/encode.h"
#include "formats/jpeg_codec.h"
#include "formats/png_codec.h"

namespace {

const std::string kSample = QUORVANE_SOURCE_DIR "/samples/sample.bmp";
const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";

DecodedImage load_bmp(const std::string& path) {
  DecodedImage img;
  EXPECT_EQ(bmp_read(path.c_str(), &img).status, ReadStatus::ok) << path;
  return img;
}

// The planes as a 24-bit BMP: each pixel its own palette entry.
std::string bmp_bytes(const DecodedImage& img) {
  std::vector<int32_t> index(img.R.size());
  std::iota(index.begin(), index.end(), 0);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  bmp_write24(f, img.hsize, img.vsize, img.R.data(), img.G.data(), img.B.data(), index.data());
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The planes as a PNG of the given colour type and depth (RGB, RGBA with
// every pixel opaque, grey for grey pictures, palette for few colours).
std::string png_bytes(const DecodedImage& img, int type, int depth) {
  PngPicture s{img.hsize, img.vsize, type, depth};
  const uint16_t scale = depth == 16 ? 257 : 1; // v*257 reduces back to v exactly
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < img.R.size(); ++i) {
    const uint32_t c = uint32_t(img.R[i]) << 16 | img.G[i] << 8 | img.B[i];
    switch (type) {
      case PNG_COLOR_TYPE_GRAY: s.samples.push_back(uint16_t(img.R[i] * scale)); break;
      case PNG_COLOR_TYPE_PALETTE: {
        size_t k = std::find(colours.begin(), colours.end(), c) - colours.begin();
        if (k == colours.size()) colours.push_back(c);
        s.samples.push_back(uint16_t(k));
        break;
      }
      default:
        for (uint8_t v : {img.R[i], img.G[i], img.B[i]}) s.samples.push_back(uint16_t(v * scale));
        if (type == PNG_COLOR_TYPE_RGB_ALPHA) s.samples.push_back(uint16_t(255 * scale));
    }
  }
  for (uint32_t c : colours)
    s.palette.insert(s.palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  return text(png_encode(s));
}

struct Output {
  RunResult run;
  std::string file;
};

Output convert(const TempDir& dir, const std::string& input, std::vector<std::string> extra,
               const std::string& out = "out") {
  std::vector<std::string> args = {"-i", input, "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  Output o{run_quorvane(args, dir.path), ""};
  EXPECT_EQ(o.run.status, 0) << o.run.err;
  const std::string name =
      out.size() > 4 && out.substr(out.size() - 4) == ".png" ? out : out + ".bmp";
  o.file = read_file(dir.file(name));
  std::remove(dir.file(name).c_str());
  return o;
}

void expect_same_result(const Output& a, const Output& b, const std::string& what) {
  EXPECT_EQ(a.run.out, b.run.out) << what;
  EXPECT_EQ(mask_times(a.run.err), mask_times(b.run.err)) << what;
  EXPECT_TRUE(a.file == b.file) << what << ": the output files differ";
}

TEST(Formats, TheSamePictureAsBmpPngOrJpegGivesTheSameResult) {
  TempDir dir;
  const DecodedImage sample = load_bmp(kSample);
  // A grey picture and one of few colours, for the grey and palette types.
  DecodedImage grey = sample;
  for (size_t i = 0; i < grey.R.size(); ++i)
    grey.R[i] = grey.G[i] = grey.B[i] = uint8_t((grey.R[i] + 2 * grey.G[i] + grey.B[i]) / 4);
  DecodedImage few = sample; // at most 4 levels a channel: 64 colours
  for (auto* plane : {&few.R, &few.G, &few.B})
    for (uint8_t& v : *plane) v = uint8_t((v & 0xC0) | 0x20);
  const struct {
    const char* name;
    const DecodedImage* picture;
    std::vector<std::pair<int, int>> kinds; // PNG colour type, depth
  } pictures[] = {
      {"sample",
       &sample,
       {{PNG_COLOR_TYPE_RGB, 8}, {PNG_COLOR_TYPE_RGB, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}}},
      {"grey", &grey, {{PNG_COLOR_TYPE_GRAY, 8}, {PNG_COLOR_TYPE_GRAY, 16}}},
      {"few", &few, {{PNG_COLOR_TYPE_PALETTE, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16}}},
  };
  for (const auto& p : pictures) {
    write_file(dir.file("in.bmp"), bmp_bytes(*p.picture));
    for (const auto& options : {std::vector<std::string>{}, {"-irosuu", "16", "-edon", "0"}}) {
      const Output from_bmp = convert(dir, "in.bmp", options);
      for (auto [type, depth] : p.kinds) {
        const std::string what = std::string(p.name) + " as PNG type " + std::to_string(type) +
                                 ", depth " + std::to_string(depth);
        write_file(dir.file("in.png"), png_bytes(*p.picture, type, depth));
        expect_same_result(from_bmp, convert(dir, "in.png", options), what);
      }
    }
  }
  // JPEG is lossy: its result is that of its decoded pixels written as BMP.
  JpegPicture js{sample.hsize, sample.vsize, 3, 85};
  for (size_t i = 0; i < sample.R.size(); ++i)
    js.samples.insert(js.samples.end(), {sample.R[i], sample.G[i], sample.B[i]});
  const Bytes jpeg = jpeg_encode(js);
  InputStream in = stream_from_memory(jpeg.data(), jpeg.size());
  DecodedImage decoded;
  ASSERT_EQ(jpeg_decode(in, ReadOptions{}, &decoded).status, ReadStatus::ok);
  write_file(dir.file("in.jpg"), text(jpeg));
  write_file(dir.file("in.bmp"), bmp_bytes(decoded));
  expect_same_result(convert(dir, "in.bmp", {}), convert(dir, "in.jpg", {}), "JPEG");
}

// PNG's palette entries in the order of the BMP's colour table.
std::string plte(const std::string& png) {
  const Bytes b(png.begin(), png.end());
  for (const auto& [at, type] : png_chunks(b))
    if (type == "PLTE") {
      const size_t len =
          size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
      return png.substr(at + 8, len);
    }
  return "";
}

TEST(Formats, APngOutputHoldsThePixelsOfTheBmpOutput) {
  TempDir dir;
  const struct {
    const char* colours;
    int depth, type;
  } cases[] = {{"2", 1, 3}, {"3", 2, 3}, {"16", 4, 3}, {"256", 8, 3}, {"300", 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    const Output bmp = convert(dir, kSample, {"-irosuu", c.colours});
    const Output png = convert(dir, kSample, {"-irosuu", c.colours}, "out.png");
    EXPECT_EQ(bmp.run.out, png.run.out);
    ASSERT_EQ(png.file.substr(1, 3), "PNG");
    EXPECT_EQ(uint8_t(png.file[24]), c.depth); // IHDR bit depth
    EXPECT_EQ(uint8_t(png.file[25]), c.type);  // IHDR colour type
    DecodedImage from_png, from_bmp;
    InputStream a =
        stream_from_memory(reinterpret_cast<const uint8_t*>(png.file.data()), png.file.size());
    ASSERT_EQ(png_decode(a, ReadOptions{}, &from_png).status, ReadStatus::ok);
    ASSERT_EQ(
        bmp_parse(reinterpret_cast<const uint8_t*>(bmp.file.data()), bmp.file.size(), &from_bmp)
            .status,
        ReadStatus::ok);
    EXPECT_TRUE(from_png.R == from_bmp.R && from_png.G == from_bmp.G && from_png.B == from_bmp.B);
    if (c.type == 3) {
      const int n = std::atoi(c.colours);
      std::string table;
      for (int i = 0; i < n; ++i)
        table += {bmp.file[54 + 4 * i + 2], bmp.file[54 + 4 * i + 1], bmp.file[54 + 4 * i]};
      EXPECT_TRUE(plte(png.file) == table) << "palette in colour-table order";
    }
  }
}

TEST(Formats, OutputNamesAndFormats) {
  TempDir dir;
  const std::string in = kFixtures + "letter_f.bmp";
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> files;
  } cases[] = {
      {{"-o", "a.png"}, 0, {"a.png"}},
      {{"-o", "b.PnG"}, 0, {"b.PnG"}},
      {{"-o", "c.png.bmp"}, 0, {"c.png.bmp.bmp"}},
      {{"-o", "d.bmp"}, 0, {"d.bmp.bmp"}},
      {{"-o", ".png"}, 0, {".png"}},
      {{"-o", "e.png", "--format", "png"}, 0, {"e.png"}},
      {{"-o", "f", "--format", "png"}, 2, {}},
      {{"-o", "g.png", "--format", "bmp"}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"-i", in, "-irosuu", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_quorvane(args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(list_dir(dir.path), c.files);
    for (const std::string& f : c.files) {
      const std::string bytes = read_file(dir.file(f));
      EXPECT_EQ(bytes.substr(1, 3) == "PNG", f.size() >= 4 && f.substr(f.size() - 4) != ".bmp");
      std::remove(dir.file(f).c_str());
    }
  }
}

// Runs a shell command line in dir; returns the exit status.
int shell(const TempDir& dir, const std::string& line) {
  const int st = std::system(("cd '" + dir.path + "' && " + line).c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

TEST(Formats, PipesInAndOut) {
  TempDir dir;
  const std::string bin = QUORVANE_BINARY;
  write_file(dir.file("in.png"), png_bytes(load_bmp(kSample), PNG_COLOR_TYPE_RGB, 8));
  const Output file_bmp = convert(dir, "in.png", {"-irosuu", "16"});
  const Output file_png = convert(dir, "in.png", {"-irosuu", "16"}, "out.png");
  // Standard input through a pipe, standard output holding only the image.
  ASSERT_EQ(shell(dir, "cat in.png | " + bin + " -i - -o - -irosuu 16 > o.bmp 2> e1"), 0);
  ASSERT_EQ(shell(dir, "cat in.png | " + bin + " -i - -o - --format png -irosuu 16 > o.png 2> e2"),
            0);
  EXPECT_TRUE(read_file(dir.file("o.bmp")) == file_bmp.file);
  EXPECT_TRUE(read_file(dir.file("o.png")) == file_png.file);
  // The counts go to standard error, in their place among the other lines.
  const std::string err = read_file(dir.file("e1"));
  EXPECT_EQ(err.rfind(file_bmp.run.out.substr(0, file_bmp.run.out.find('\n') + 1), 0), 0u) << err;
  for (size_t at = 0, next; (next = file_bmp.run.out.find('\n', at)) != std::string::npos;
       at = next + 1)
    EXPECT_NE(err.find(file_bmp.run.out.substr(at, next + 1 - at)), std::string::npos);
  EXPECT_EQ(mask_times(read_file(dir.file("e2"))), mask_times(err));
  // Standard input that is no image is refused at once, whatever follows.
  EXPECT_EQ(shell(dir, "yes | " + bin + " -i - -o x 2> e3"), 1);
  EXPECT_EQ(read_file(dir.file("e3")),
            "quorvane: standard input: not a BMP, PNG, JPEG or GIF file\n");
  // An image is not written to a terminal.
  EXPECT_EQ(shell(dir, "script -qec '" + bin + " -i in.png -o -' /dev/null > t 2>&1"), 2);
  EXPECT_NE(read_file(dir.file("t")).find("quorvane: standard output is a terminal"),
            std::string::npos);
  EXPECT_FALSE(file_exists(dir.file("x.bmp")));
  // Nor is an image awaited from one.
  EXPECT_EQ(shell(dir, "script -qec '" + bin + " -i - -o x' /dev/null > t 2>&1"), 2);
  EXPECT_NE(read_file(dir.file("t")).find("quorvane: standard input is a terminal"),
            std::string::npos);
  EXPECT_FALSE(file_exists(dir.file("x.bmp")));
}

TEST(Formats, TransparentPixelsAreCompositedWithANote) {
  TempDir dir;
  // 4x1: opaque red, transparent, half-transparent green, opaque blue.
  PngPicture s{4, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  s.samples = {255, 0, 0, 255, 9, 9, 9, 0, 0, 255, 0, 128, 0, 0, 255, 255};
  write_file(dir.file("in.png"), text(png_encode(s)));
  const struct {
    std::vector<std::string> args;
    const char* bg;
    uint8_t mid[3]; // the half-transparent green: (c*a + bg*(255-a) + 127) / 255
    uint8_t clear[3];
    const char* tail; // a BMP output without --background is told where alpha is kept
  } cases[] = {
      {{}, "FFFFFF", {127, 255, 127}, {255, 255, 255}, "; a .png output keeps the transparency"},
      {{"--background", "102030"}, "102030", {8, 144, 24}, {16, 32, 48}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bg);
    DecodedImage flat;
    flat.hsize = 4, flat.vsize = 1;
    flat.R = {255, c.clear[0], c.mid[0], 0};
    flat.G = {0, c.clear[1], c.mid[1], 0};
    flat.B = {0, c.clear[2], c.mid[2], 255};
    write_file(dir.file("flat.bmp"), bmp_bytes(flat));
    const Output png = convert(dir, "in.png", c.args);
    EXPECT_EQ(png.run.err.rfind(std::string("quorvane: note: 'in.png' has transparent and "
                                            "translucent pixels; they are composited over ") +
                                    c.bg + " (--background)" + c.tail + "\n",
                                0),
              0u)
        << png.run.err;
    const Output bmp = convert(dir, "flat.bmp", c.args);
    EXPECT_EQ(bmp.run.out, png.run.out);
    EXPECT_TRUE(bmp.file == png.file);
  }
  // The note is no warning: a quiet run leaves it out.
  const Output q = convert(dir, "in.png", {"-q"});
  EXPECT_EQ(q.run.err, "");
}

// Sparse files of w x h pixels of which nothing but the headers exists: a
// 24-bit BMP and a PNG cut after its header.
void write_huge_claims(const TempDir& dir, uint32_t w, uint32_t h) {
  const DecodedImage tiny = load_bmp(kFixtures + "letter_f.bmp");
  std::string bmp = bmp_bytes(tiny).substr(0, 54);
  for (int i = 0; i < 4; ++i) bmp[18 + i] = char(w >> (8 * i)), bmp[22 + i] = char(h >> (8 * i));
  for (int i = 0; i < 4; ++i) bmp[2 + i] = 0; // no size claim
  write_file(dir.file("huge.bmp"), bmp);
  ASSERT_EQ(truncate(dir.file("huge.bmp").c_str(), 54 + off_t(h) * ((w * 3 + 3) / 4 * 4)), 0);
  Bytes png = png_encode(PngPicture{1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}});
  png.resize(png_chunks(png)[1].first + 8); // up to the first IDAT's header
  for (int i = 0; i < 4; ++i) png[16 + i] = uint8_t(w >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) png[20 + i] = uint8_t(h >> (24 - 8 * i));
  const uint32_t crc = uint32_t(crc32(0, &png[12], 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  write_file(dir.file("huge.png"), text(png));
}

TEST(Formats, AHugeClaimIsRefusedFromTheHeader) {
  // 40000x40000 pixels need far more memory than any machine of ours has.
  TempDir dir;
  write_huge_claims(dir, 40000, 40000);
  for (const char* name : {"huge.bmp", "huge.png"}) {
    RunResult r = run_quorvane({"-i", name, "-o", "o"}, dir.path, 60);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind("quorvane: out of memory (the image needs about ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// 30000x30000 fits in a large machine's memory but not in a 4 GiB address
// space: refused from the header, naming the limit, before any row is read.
TEST(Formats, AClaimBeyondTheAddressSpaceLimitIsRefusedFromTheHeader) {
#if QUORVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  TempDir dir;
  write_huge_claims(dir, 30000, 30000);
  for (const char* name : {"huge.bmp", "huge.png"}) {
    RunResult r = run_quorvane({"-i", name, "-o", "o"}, dir.path, 60, {}, size_t(4) << 30);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind("quorvane: out of memory (the image needs about ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" MiB, the address-space limit (ulimit -v) leaves "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_LT(r.peak_kib, 200 * 1024);
    EXPECT_FALSE(file_exists(dir.file("o.bmp")));
  }
}

} // namespace
