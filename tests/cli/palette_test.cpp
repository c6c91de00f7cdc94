// The real binary with palettes given, saved, kept and shared, and GIF:
// round trips byte for byte, animations frame for frame, and the refusals.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/encode.h"
#include "formats/read.h"

namespace {

// Runs the built program on small images and compares the files it writes. Runs that should agree
// are compared byte for byte, above all a run that saves its palette and one that is given that
// palette back. Where indices, delays or transparency matter, GIFs are opened with giflib; where
// colours are enough, Load decodes them with the project's reader. Within a test the runs share
// one directory and later runs read files that earlier ones wrote, so their order matters. The
// last test is a table of refused command lines with their exact messages.
const std::string kScene = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";
const std::string kLetter = QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp";

// A failed read marks the test as failed but does not stop it: the caller receives the image in
// whatever state the reader left it.
DecodedImage Load(const std::string& path) {
  DecodedImage img;
  const ReadResult res = image_read_path(path.c_str(), ReadOptions{}, &img);
  EXPECT_EQ(res.status, ReadStatus::ok) << path << ": " << res.reason;
  return img;
}

// The scene changed pixel by pixel, as a PNG: another frame of its size.
void WriteVariant(const std::string& path, int shift) {
  // Red is shifted and wraps at 256, green stays and blue is inverted. With a shift of 40, a red
  // of 240 becomes 280 & 255 = 24. Three samples are pushed per pixel, in row order, and
  // color_type keeps its default.
  const DecodedImage img = Load(kScene);
  PngPicture p;
  p.width = img.hsize;
  p.height = img.vsize;
  for (size_t i = 0; i < img.R.size(); ++i) {
    p.samples.push_back(uint16_t((img.R[i] + shift) & 255));
    p.samples.push_back(img.G[i]);
    p.samples.push_back(uint16_t(255 - img.B[i]));
  }
  const Bytes png = png_encode(p);
  write_file(path, std::string(png.begin(), png.end()));
}

// The first list is taken by value, so the caller's copy stays as it was and can be extended again
// for the next run.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Goes through both palette file formats with several option sets. The second run repeats the
// options of the first, so the given palette is the one thing that differs and the pixels must
// still map the same way.
TEST(Palettes, SavedPaletteGivenBackGivesTheSameBytes) {
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"--diffusion", "none"},
      {"--diffusion", "rgb", "--kmeans"},
      {"--space", "lab", "--colors", "16"},
      {"--preset", "best", "--colors", "300"},
  };
  for (const auto& options : option_sets) {
    for (const std::string name : {"p.gpl", "p.txt"}) {
      // The label reads two elements of a non-empty set, so an option set must be empty or hold at
      // least two strings.
      SCOPED_TRACE(name + (options.empty() ? "" : " " + options[0] + " " + options[1]));
      TempDir dir;
      const std::vector<std::string> base = With({"-i", kScene}, options);
      ASSERT_EQ(run_quorvane(With(base, {"-o", "plain.png"}), dir.path).status, 0);
      RunResult first =
          run_quorvane(With(base, {"-o", "first.png", "--save-palette", name}), dir.path);
      ASSERT_EQ(first.status, 0) << first.err;
      RunResult second =
          run_quorvane(With(base, {"-o", "second.png", "--palette", name}), dir.path);
      ASSERT_EQ(second.status, 0) << second.err;
      // The run without palette options is the reference for both others; comparing first and
      // second alone would miss a change that saving itself causes.
      const std::string plain = read_file(dir.file("plain.png"));
      EXPECT_EQ(read_file(dir.file("first.png")), plain); // saving changes nothing
      EXPECT_EQ(read_file(dir.file("second.png")), plain);
      // Saved again from the run that read it: the same file.
      ASSERT_EQ(run_quorvane(With(base, {"-o", "third.png", "--palette", name, "--save-palette",
                                         "again-" + name}),
                             dir.path)
                    .status,
                0);
      // Reading and writing the palette once more must lose nothing, down to the last digit in the
      // text.
      EXPECT_EQ(read_file(dir.file("again-" + name)), read_file(dir.file(name)));
    }
  }
}

TEST(Palettes, AnImagesPaletteIsTakenInItsOrder) {
  TempDir dir;
  // A palette PNG of this program's: its table, unused entries and all.
  ASSERT_EQ(run_quorvane({"-i", kScene, "-o", "eight.png", "--colors", "8"}, dir.path).status, 0);
  // These five colours are in neither rising nor falling order, so a palette that was sorted on
  // the way would be noticed.
  write_file(dir.file("order.txt"), "#FFFFFF\n#000000\n#FF0000\n#00FF00\n#0000FF\n");
  ASSERT_EQ(
      run_quorvane({"-i", kScene, "-o", "mapped.png", "--palette", "order.txt"}, dir.path).status,
      0);
  ASSERT_EQ(run_quorvane({"-i", kScene, "-o", "saved.txt.png", "--palette", "eight.png",
                          "--save-palette", "from-png.txt"},
                         dir.path)
                .status,
            0);
  const std::string saved = read_file(dir.file("from-png.txt"));
  // Counting newlines counts entries, with one more for the first line. Entries that no pixel uses
  // must be counted too, or the number would depend on the image.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 8 + 1); // settings line and 8 entries
  // The output of a given palette carries it whole, in order.
  ASSERT_EQ(run_quorvane({"-i", kScene, "-o", "again.txt", "--palette", "mapped.png",
                          "--save-palette", "from-mapped.txt"},
                         dir.path)
                .status,
            0);
  const std::string text = read_file(dir.file("from-mapped.txt"));
  std::vector<std::string> colours;
  // Finds each line that starts with '#' and takes seven characters, the sign and six digits. A
  // match needs a newline before it, so the file's first line is passed over. The ++at moves
  // beyond the match just found; without it the search would find the same one for ever.
  for (size_t at = 0; (at = text.find("\n#", at)) != std::string::npos; ++at)
    colours.push_back(text.substr(at + 1, 7));
  EXPECT_EQ(colours,
            (std::vector<std::string>{"#FFFFFF", "#000000", "#FF0000", "#00FF00", "#0000FF"}));
}

// One colour is given with '#' and one without, and both must be understood. They have to come out
// unchanged although --kmeans is on, and they count towards the six.
TEST(Palettes, KeptColoursAreTheFirstEntries) {
  TempDir dir;
  RunResult r = run_quorvane({"-i", kScene, "-o", "kept", "--colors", "6", "--kmeans",
                              "--keep-colors", "#123456,FEDCBA", "--save-palette", "kept.txt"},
                             dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(dir.file("kept.txt"));
  // The match begins at the newline, so one is added to reach the '#'. Searching again from there
  // finds the following entry.
  const size_t first = text.find("\n#") + 1;
  EXPECT_EQ(text.substr(first, 7), "#123456");
  EXPECT_EQ(text.substr(text.find("\n#", first) + 1, 7), "#FEDCBA");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 1);
  EXPECT_TRUE(file_exists(dir.file("kept.bmp")));
}

TEST(Palettes, AnAnimatedGifHoldsEachImageMappedToTheSharedPalette) {
  TempDir dir;
  WriteVariant(dir.file("b.png"), 40);
  WriteVariant(dir.file("c.png"), 90);
  // The blank line must be skipped: the scene and two listed files make the three images expected
  // below.
  write_file(dir.file("list"), "b.png\n\nc.png\n");
  const std::vector<std::string> shared = {"--shared-palette", kScene, "@list", "--colors", "20"};
  // {n} becomes the image's number from 1 and {} its name without extension, so b.png as the
  // second image gives "each-2-b.png". These PNGs then serve as the expected frames of the
  // animation.
  RunResult each = run_quorvane(With(shared, {"-o", "each-{n}-{}.png"}), dir.path);
  ASSERT_EQ(each.status, 0) << each.err;
  RunResult anim =
      run_quorvane(With(shared, {"-o", "anim.gif", "--delay", "7", "--loop", "2"}), dir.path);
  ASSERT_EQ(anim.status, 0) << anim.err;
  const std::string names[] = {"each-1-scene24x18.png", "each-2-b.png", "each-3-c.png"};

  const std::string gif = read_file(dir.file("anim.gif"));
  int error = 0;
  GifFileType* file = DGifOpenFileName(dir.file("anim.gif").c_str(), &error);
  ASSERT_NE(file, nullptr);
  // Reads the whole file into memory, which fills SavedImages and ImageCount for the checks that
  // follow.
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(file->ImageCount, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const DecodedImage png = Load(dir.file(names[i]));
    ASSERT_EQ(png.hsize, file->SWidth);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(file, i, &gcb), GIF_OK);
    // The delay given on the command line arrives unchanged; GIF counts it in hundredths of a
    // second.
    EXPECT_EQ(gcb.DelayTime, 7);
    const GifByteType* raster = file->SavedImages[i].RasterBits;
    for (size_t p = 0; p < png.R.size(); ++p) {
      // The index is looked up in the file's global colour map, the one table the frames share.
      // Asserting on each pixel stops at the first difference instead of reporting hundreds.
      const GifColorType c = file->SColorMap->Colors[raster[p]];
      ASSERT_EQ(c.Red, png.R[p]) << p;
      ASSERT_EQ(c.Green, png.G[p]) << p;
      ASSERT_EQ(c.Blue, png.B[p]) << p;
    }
  }
  DGifCloseFile(file, &error);
  // The same run, the same bytes; and the first frame read back as input.
  ASSERT_EQ(run_quorvane(With(shared, {"-o", "again.gif", "--delay", "7", "--loop", "2"}), dir.path)
                .status,
            0);
  EXPECT_EQ(read_file(dir.file("again.gif")), gif);
  const DecodedImage first = Load(dir.file("anim.gif"));
  const DecodedImage png = Load(dir.file(names[0]));
  EXPECT_EQ(first.R, png.R);
  EXPECT_EQ(first.B, png.B);
}

TEST(Palettes, AGifOutputHoldsThePixelsOfThePngOutput) {
  TempDir dir;
  ASSERT_EQ(run_quorvane({"-i", kScene, "-o", "s.gif", "--colors", "5"}, dir.path).status, 0);
  ASSERT_EQ(run_quorvane({"-i", kScene, "-o", "s.png", "--colors", "5"}, dir.path).status, 0);
  const DecodedImage gif = Load(dir.file("s.gif")), png = Load(dir.file("s.png"));
  EXPECT_EQ(gif.R, png.R);
  EXPECT_EQ(gif.G, png.G);
  EXPECT_EQ(gif.B, png.B);
  // Byte 10 follows the 6-byte signature and two 2-byte sizes. Its low three bits n stand for a
  // table of 2^(n+1) entries, so 2 means 8, the smallest power of two that holds 5 colours.
  EXPECT_EQ(read_file(dir.file("s.gif"))[10] & 7, 2); // 8 entries for 5 colours
  // The same on standard output.
  RunResult piped =
      run_quorvane({"-i", kScene, "-o", "-", "--format", "gif", "--colors", "5"}, dir.path);
  ASSERT_EQ(piped.status, 0) << piped.err;
  // With "-" there is no file name to take the type from, so --format names it; the bytes must
  // match those of the named file.
  EXPECT_EQ(piped.out, read_file(dir.file("s.gif")));
}

// Fully transparent pixels take one transparent index; translucent ones are
// composited over the background, as a GIF has no partial alpha.
TEST(Palettes, AGifKeepsFullTransparencyOnOneIndex) {
  TempDir dir;
  PngPicture p;
  p.width = 5;
  p.height = 4;
  p.color_type = 6; // RGBA
  for (int i = 0; i < 20; ++i) {
    // Alpha repeats as 0, 128, 255, 255, so pixels 0, 4, 8, 12 and 16 are fully transparent and
    // five others translucent. The checks below test i % 4 == 0 because of this.
    const uint16_t a = i % 4 == 0 ? 0 : i % 4 == 1 ? 128 : 255;
    p.samples.insert(p.samples.end(), {uint16_t(i * 12), uint16_t(200 - i * 5), 40, a});
  }
  const Bytes png = png_encode(p);
  write_file(dir.file("in.png"), std::string(png.begin(), png.end()));
  RunResult r = run_quorvane({"-i", "in.png", "-o", "out.gif", "--colors", "8"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The note must name the file and the background used, as the composited pixels lose their
  // alpha.
  EXPECT_NE(r.err.find("quorvane: note: 'in.png' has translucent pixels; a GIF has no partial "
                       "transparency, so they are composited over FFFFFF (--background)\n"),
            std::string::npos)
      << r.err;
  int error = 0;
  GifFileType* file = DGifOpenFileName(dir.file("out.gif").c_str(), &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(file, 0, &gcb), GIF_OK);
  // giflib reports -1 when a frame has no transparent index.
  ASSERT_GE(gcb.TransparentColor, 0);
  // The equality works both ways: a transparent pixel on another index fails, and so does an
  // opaque or translucent pixel on the transparent one.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(file->SavedImages[0].RasterBits[i] == gcb.TransparentColor, i % 4 == 0) << i;
  DGifCloseFile(file, &error);
  // That GIF as the palette: the same transparent index, on the same pixels.
  const int transparent = gcb.TransparentColor;
  ASSERT_EQ(
      run_quorvane({"-i", "in.png", "-o", "again.gif", "--palette", "out.gif"}, dir.path).status,
      0);
  file = DGifOpenFileName(dir.file("again.gif").c_str(), &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(DGifSavedExtensionToGCB(file, 0, &gcb), GIF_OK);
  // gcb has been filled again from the second file, so the comparison uses the number saved from
  // the first.
  EXPECT_EQ(gcb.TransparentColor, transparent);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(file->SavedImages[0].RasterBits[i] == transparent, i % 4 == 0) << i;
  DGifCloseFile(file, &error);
  // An animation of such frames: each frame's transparent pixels on the one
  // index, cleared after it so that the frame before never shows through.
  ASSERT_EQ(
      run_quorvane({"--shared-palette", "in.png", "in.png", "-o", "anim.gif"}, dir.path).status, 0);
  file = DGifOpenFileName(dir.file("anim.gif").c_str(), &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(file->ImageCount, 2);
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(DGifSavedExtensionToGCB(file, f, &gcb), GIF_OK);
    // The area is cleared after each frame. If it were left in place, the transparent pixels of
    // the second frame would show the first one.
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_BACKGROUND);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(file->SavedImages[f].RasterBits[i] == gcb.TransparentColor, i % 4 == 0) << i;
  }
  DGifCloseFile(file, &error);
  // To a PNG, saving the palette changes nothing; the saved entries carry alpha.
  ASSERT_EQ(run_quorvane({"-i", "in.png", "-o", "a.png", "--colors", "6"}, dir.path).status, 0);
  ASSERT_EQ(
      run_quorvane({"-i", "in.png", "-o", "b.png", "--colors", "6", "--save-palette", "p.txt"},
                   dir.path)
          .status,
      0);
  EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));
  // Eight digits: the last two are the alpha, so this is a fully transparent entry. The leading
  // newline ties the match to the start of a line.
  EXPECT_NE(read_file(dir.file("p.txt")).find("\n#00000000 "), std::string::npos);
  // With a background given, everything is composited: no transparent index.
  ASSERT_EQ(
      run_quorvane({"-i", "in.png", "-o", "flat.gif", "--background", "000000"}, dir.path).status,
      0);
  file = DGifOpenFileName(dir.file("flat.gif").c_str(), &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  // No delay and no transparency are asked for, so the frame needs no control block and giflib
  // reports an error when asked for one.
  EXPECT_EQ(DGifSavedExtensionToGCB(file, 0, &gcb), GIF_ERROR); // no control block at all
  DGifCloseFile(file, &error);
}

// Several palette entries can have alpha 0 here. Marking the first of them as transparent could
// pick one that no pixel uses, and the pixels meant to be transparent would then be drawn.
TEST(Palettes, AGifsTransparentIndexIsTheOneItsTransparentPixelsTake) {
  // Three colours and transparency at 8 colours: the palette also holds
  // boxes left empty, of alpha 0, which no pixel takes.
  TempDir dir;
  PngPicture p;
  p.width = 6;
  p.height = 4;
  p.color_type = 6; // RGBA
  // The fourth colour has alpha 0 but is not black, so transparency has to be recognised by its
  // alpha and not by its colour values. It falls on pixels 3, 7, 11 and so on, hence the i % 4 ==
  // 3 below.
  const uint16_t colours[4][4] = {
      {250, 0, 0, 255}, {0, 250, 0, 255}, {0, 0, 250, 255}, {9, 9, 9, 0}};
  for (int i = 0; i < 24; ++i)
    p.samples.insert(p.samples.end(), colours[i % 4], colours[i % 4] + 4);
  const Bytes png = png_encode(p);
  write_file(dir.file("in.png"), std::string(png.begin(), png.end()));
  // Run with and without diffusion, since both ways of assigning pixels must agree on the
  // transparent index.
  for (const char* diffusion : {"none", "working"}) {
    SCOPED_TRACE(diffusion);
    ASSERT_EQ(
        run_quorvane({"-i", "in.png", "-o", "out.gif", "--colors", "8", "--diffusion", diffusion},
                     dir.path)
            .status,
        0);
    int error = 0;
    GifFileType* file = DGifOpenFileName(dir.file("out.gif").c_str(), &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(file, 0, &gcb), GIF_OK);
    for (int i = 0; i < 24; ++i)
      EXPECT_EQ(file->SavedImages[0].RasterBits[i] == gcb.TransparentColor, i % 4 == 3) << i;
    DGifCloseFile(file, &error);
    // Its palette saved and given back: the same file.
    for (const char* name : {"p.gpl", "p.txt"}) {
      const std::vector<std::string> args = {"-i", "in.png",      "--colors",
                                             "8",  "--diffusion", diffusion};
      ASSERT_EQ(
          run_quorvane(With(args, {"-o", "first.gif", "--save-palette", name}), dir.path).status,
          0);
      ASSERT_EQ(run_quorvane(With(args, {"-o", "second.gif", "--palette", name}), dir.path).status,
                0);
      // The saved palette must also carry which entry is the transparent one, or the second file
      // would differ in its control block or its pixels.
      EXPECT_EQ(read_file(dir.file("second.gif")), read_file(dir.file("first.gif"))) << name;
    }
  }
}

TEST(Palettes, APaletteSavedFromAnImageWithAlphaGivesTheSameGif) {
  // The scene with blocks of full transparency.
  const DecodedImage img = Load(kScene);
  PngPicture p;
  p.width = img.hsize;
  p.height = img.vsize;
  p.color_type = 6; // RGBA
  for (int32_t y = 0; y < img.vsize; ++y)
    for (int32_t x = 0; x < img.hsize; ++x) {
      const size_t i = size_t(y) * size_t(img.hsize) + size_t(x);
      // Cuts the image into 4x4 blocks and clears those whose block numbers add up to a multiple
      // of 5. In this 24x18 scene that is the top left block and a diagonal from x 20, y 0 down to
      // x 4, y 16, so the edges of transparency fall inside the picture.
      const uint16_t a = (x / 4 + y / 4) % 5 == 0 ? 0 : 255;
      p.samples.insert(p.samples.end(), {img.R[i], img.G[i], img.B[i], a});
    }
  TempDir dir;
  const Bytes png = png_encode(p);
  write_file(dir.file("in.png"), std::string(png.begin(), png.end()));
  // The first element spells out its type because the loop deduces the list's type from it; bare
  // braces offer nothing to deduce from.
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  {"--diffusion", "rgb", "--kmeans"},
                                                  {"--colors", "8"},
                                                  {"--space", "lab", "--colors", "16"}}) {
    SCOPED_TRACE(options.empty() ? "" : options[0]);
    const std::vector<std::string> args = With({"-i", "in.png"}, options);
    ASSERT_EQ(
        run_quorvane(With(args, {"-o", "first.gif", "--save-palette", "p.gpl"}), dir.path).status,
        0);
    ASSERT_EQ(run_quorvane(With(args, {"-o", "second.gif", "--palette", "p.gpl"}), dir.path).status,
              0);
    // Compared inside EXPECT_TRUE so that a difference does not print two binary files.
    EXPECT_TRUE(read_file(dir.file("second.gif")) == read_file(dir.file("first.gif")));
  }
}

TEST(Palettes, RefusedRunsNameTheProblemAndLeaveNoFile) {
  TempDir dir;
  write_file(dir.file("bad.txt"), "#FF0000\n\n#FF00GG\n");
  // Has the header of a GIMP palette and no entries, so the file is recognised and then found to
  // be empty.
  write_file(dir.file("empty.gpl"), "GIMP Palette\nName: none\n");
  std::string many;
  for (int i = 0; i < 300; ++i) {
    char line[16];
    // Writes 300 different colours, from #000000 to #00012B (299 is 0x12B), more than the 256 a
    // GIF can hold. A line takes 8 characters and a terminating zero, well within the buffer.
    std::snprintf(line, sizeof line, "#%06X\n", i);
    many += line;
  }
  write_file(dir.file("many.txt"), many);
  // In these cases status 2 goes with options that are malformed, out of range or in conflict, and
  // status 1 with files that cannot be read, written or used. An empty message means that the text
  // is not compared. The delay of 65536 is one more than the 16-bit field of a GIF can hold, and
  // /dev/zero never ends, so those reads must stop at a size limit.
  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"-i", kScene, "-o", "o", "--palette", "bad.txt"},
       1,
       "quorvane: --palette 'bad.txt': line 3: not a colour (#RRGGBB or #RRGGBBAA): '#FF00GG'\n"},
      {{"-i", kScene, "-o", "o", "--palette", "empty.gpl"},
       1,
       "quorvane: --palette 'empty.gpl': no colours\n"},
      {{"-i", kScene, "-o", "o", "--palette", "/dev/zero"},
       1,
       "quorvane: --palette '/dev/zero': more than 256 MiB\n"},
      {{"-i", kScene, "-o", "o", "--palette", "none.txt"},
       1,
       "quorvane: --palette 'none.txt': No such file or directory\n"},
      {{"-i", kScene, "-o", "o", "--keep-colors", "12345"},
       2,
       "quorvane: --keep-colors '12345': not a list of colours RRGGBB,RRGGBB,...\n"},
      {{"-i", kScene, "-o", "o", "--keep-colors", "FF0000,", "--colors", "4"},
       2,
       "quorvane: --keep-colors 'FF0000,': not a list of colours RRGGBB,RRGGBB,...\n"},
      {{"-i", kScene, "-o", "o", "--keep-colors", "000000,111111,222222", "--colors", "2"},
       2,
       "quorvane: --keep-colors gives 3 colours, more than --colors 2\n"},
      {{"-i", kScene, "-o", "o", "--keep-colors", "000000", "--palette", "bad.txt"},
       2,
       "quorvane: --keep-colors and --palette cannot go together: the palette file gives every "
       "colour\n"},
      {{"-i", kScene, "-o", "o.gif", "--colors", "257"},
       2,
       "quorvane: a GIF holds at most 256 colours, not --colors 257\n"},
      {{"-i", kScene, "-o", "o.gif", "--palette", "many.txt"},
       2,
       "quorvane: a GIF holds at most 256 colours, not the 300 of 'many.txt'\n"},
      {{"--shared-palette", kScene, kLetter, "-o", "o.png"},
       2,
       "quorvane: with --shared-palette, -o needs {} (each image's name without its extension) "
       "or {n} (its number from 1), or a name ending in .gif for one animated GIF\n"},
      {{"--shared-palette", kScene, kScene, "-o", "o-{}.png"},
       2,
       "quorvane: two images would be written to 'o-scene24x18.png'; use {n} in the -o "
       "pattern\n"},
      {{"--shared-palette", kScene, kLetter, "-o", "o.gif"},
       1,
       "quorvane: '" + kLetter + "' is 6x5, but '" + kScene +
           "' is 24x18: the frames of a GIF must all have one size\n"},
      {{"--shared-palette", "-o", "o.gif"}, 2, "quorvane: no input file given (-i FILE)\n"},
      {{"--shared-palette", "@/dev/zero", "-o", "o.gif"},
       1,
       "quorvane: the list '/dev/zero' has more than 64 MiB\n"},
      {{"--shared-palette", kScene, "@nolist", "-o", "o.gif"},
       1,
       "quorvane: cannot read the list 'nolist': No such file or directory\n"},
      {{"-i", kScene, "-o", "o.gif", "--delay", "65536"}, 2, ""},
      {{"-i", kScene, "-o", "o", "--save-palette", "none/p.gpl"},
       1,
       "quorvane: cannot write 'none/p.gpl': No such file or directory\n"},
      {{"--shared-palette", kScene, kLetter, "-o", "none/{n}.png"},
       1,
       "quorvane: cannot write 'none/1.png': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    RunResult r = run_quorvane(c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message);
    }
    // After each case the directory must hold just the three input files. That catches an output
    // or temporary file left by a refusal, and it lets the cases share one directory.
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"bad.txt", "empty.gpl", "many.txt"}));
  }
}

} // namespace
