// Palettes given, kept, saved and shared on the command line.
#include "cli/palette_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "cli/output_file.h"
#include "common/parallel.h"
#include "common/quote.h"
#include "common/run_end.h"
#include "common/time_text.h"
#include "core/given_rgba.h"
#include "core/number_text.h"
#include "formats/bmp.h"
#include "formats/gif_codec.h"
#include "formats/palette_file.h"
#include "formats/png_codec.h"
#include "formats/read.h"

namespace {

// Only the characters of name are lowered before the comparison, so tail must be given in lower
// case: "A.PNG" matches ".png", but a tail of ".PNG" would match nothing. The cast to unsigned
// char is needed because std::tolower is undefined for negative values, which bytes above 127 can
// be where char is signed.
bool ends_in(const std::string& name, const char* tail) {
  const size_t n = std::strlen(tail);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != tail[i])
      return false;
  return true;
}

[[noreturn]] void usage_error() { throw RunEnd{kExitUsage}; }

// What follows the colour settings of working values saved by a run with
// alpha: the four-channel frame's values, not the opaque one's.
constexpr const char* kFourChannelTag = " alpha";

// "RRGGBB,RRGGBB,..." ('#' before each allowed) into colours; false on any
// other text.
bool parse_colour_list(const std::string& list, GivenColours* out) {
  size_t at = 0;
  // The bound is <= so that the text after a final comma is still handed to parse_rgb_hex, as an
  // empty entry, instead of being skipped unseen. After the last entry at becomes size() + 1,
  // which ends the loop. Colours parsed before a bad entry stay in *out, so a caller must not use
  // it after false.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    uint8_t rgb[3];
    if (!parse_rgb_hex(list.substr(at, end - at).c_str(), rgb)) return false;
    out->R.push_back(rgb[0]);
    out->G.push_back(rgb[1]);
    out->B.push_back(rgb[2]);
    at = end + 1;
  }
  return true;
}

// The name the -o pattern gives image number `number` (from 1) read from `input`.
std::string pattern_name(const std::string& pattern, const std::string& input, size_t number) {
  // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole input is taken as
  // the base name.
  std::string base = input.substr(input.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  // Only the last extension goes, and a leading dot does not start one: "dir/a.tar.png" gives
  // "a.tar", while ".hidden" stays whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::string out;
  // Only the pattern is scanned, never the text put in, so an input name that itself contains
  // "{n}" is copied as it stands. For pattern "{}-{n}.png", input "x/cat.bmp" and number 2 the
  // result is "cat-2.png". Near the end compare() works on the shorter rest of the pattern, so a
  // lone "{" is copied as an ordinary character.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0) {
      out += base;
      ++i;
    } else if (pattern.compare(i, 3, "{n}") == 0) {
      out += std::to_string(number);
      i += 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

enum class Kind { bmp, png, gif };

// BMP is the fallback: every name that ends in neither .png nor .gif, in either case of letters,
// counts as one.
Kind kind_of(const std::string& name) {
  return ends_in(name, ".png") ? Kind::png : ends_in(name, ".gif") ? Kind::gif : Kind::bmp;
}

// Writes one image of K colours in the format its kind names.
bool write_one(FILE* f, Kind kind, int32_t hsize, int32_t vsize, const UsedPalette& pal,
               const int32_t* index, int threads, std::string* error) {
  const int32_t K = int32_t(pal.R.size());
  if (kind == Kind::gif) {
    GifLayout layout;
    layout.hsize = hsize;
    layout.vsize = vsize;
    layout.palR = pal.R.data();
    layout.palG = pal.G.data();
    layout.palB = pal.B.data();
    layout.K = K;
    // An empty alpha list means a fully opaque palette; the null pointer then makes
    // GifTransparentIndex return -1, no transparent entry.
    layout.transparent = GifTransparentIndex(pal.A.empty() ? nullptr : pal.A.data(), K);
    return gif_write(f, layout, {index}, error);
  }
  if (kind == Kind::png) {
    PngSink sink;
    sink.file = f;
    // Up to 256 colours the palette itself is written and the pixels stay indices; above that an
    // index no longer fits in a byte, so each pixel is written as its full colour. The BMP branch
    // below splits at the same count, and the BMP size check in RunSharedPalette has to split
    // there too.
    return K <= 256 ? png_write_palette(sink, hsize, vsize, pal.R.data(), pal.G.data(),
                                        pal.B.data(), K, index, error, threads)
                    : png_write_rgb(sink, hsize, vsize, pal.R.data(), pal.G.data(), pal.B.data(),
                                    index, error);
  }
  const bool ok =
      K <= 256 ? bmp_write8(f, hsize, vsize, pal.R.data(), pal.G.data(), pal.B.data(), K, index)
               : bmp_write24(f, hsize, vsize, pal.R.data(), pal.G.data(), pal.B.data(), index);
  // The BMP writers take no error string, so the reason is read from errno and nothing that could
  // change errno may come between the write and this line.
  if (!ok) *error = std::strerror(errno);
  return ok;
}

// Publishes a file whose content write() produces; false after the message.
bool publish(const std::string& path, const std::function<bool(FILE*)>& write,
             const Console& console) {
  OutputFile out;
  std::string error;
  // CommitOutput runs only after a successful prepare. On a failure out is destroyed at return,
  // which abandons whatever is still pending.
  if (PrepareOutput(path, &out, &error) && CommitOutput(&out, write, &error)) return true;
  // A failure may leave neither a message nor an errno; EIO stands in then, since strerror(0)
  // would report success as the reason.
  if (error.empty()) error = std::strerror(errno ? errno : EIO);
  Print(console, Channel::err, "quorvane: cannot write %s: %s\n", QuotedName(path).c_str(),
        error.c_str());
  return false;
}

// Whether the file can be written, known before any work: prepared and
// abandoned again, which leaves the name as it was. False after the message.
bool can_write(const std::string& path, const Console& console) {
  OutputFile out;
  std::string error;
  // Nothing is committed here: the destructor of out abandons the prepared output on return.
  // Several names can therefore be checked one after another while only one output is pending at a
  // time.
  if (PrepareOutput(path, &out, &error)) return true;
  Print(console, Channel::err, "quorvane: cannot write %s: %s\n", QuotedName(path).c_str(),
        error.c_str());
  return false;
}

// The images of the shared palette: -i first when given, then the words
// after --shared-palette, a word "@FILE" standing for the lines of FILE.
std::vector<std::string> shared_inputs(const control_data& cd, const Console& console) {
  std::vector<std::string> names;
  if (cd.has_infile) names.push_back(cd.infile);
  for (const std::string& word : cd.shared_inputs) {
    // A lone "@" is too short to name a list and is taken as a file name. Words from a list go
    // straight into names, so a line in it that starts with "@" is a file name too and lists do
    // not nest.
    if (word.size() < 2 || word[0] != '@') {
      names.push_back(word);
      continue;
    }
    std::ifstream list(word.substr(1));
    if (!list) {
      Print(console, Channel::err, "quorvane: cannot read the list %s: %s\n",
            QuotedName(word.substr(1)).c_str(), std::strerror(errno));
      throw RunEnd{kExitRuntime};
    }
    // Names, not data: a list longer than any list of file names is refused.
    constexpr size_t kMaxListBytes = size_t(64) << 20;
    // One byte more than the limit is asked for, so that a list of exactly 67108864 bytes, which
    // passes, can be told from a longer one, which fills the extra byte and is refused. Reading
    // into a buffer of fixed size also bounds the memory when the list is a pipe or device without
    // an end.
    std::string text(kMaxListBytes + 1, '\0');
    list.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(list.gcount()));
    if (text.size() > kMaxListBytes) {
      Print(console, Channel::err, "quorvane: the list %s has more than 64 MiB\n",
            QuotedName(word.substr(1)).c_str());
      throw RunEnd{kExitRuntime};
    }
    size_t at = 0;
    // Lines may end in LF or CRLF, and the last one needs no line end. Empty lines are skipped, so
    // "a.png\r\n\r\nb.png" gives the two names a.png and b.png.
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) names.push_back(line);
      at = end + 1;
    }
  }
  return names;
}

// How one image of the set is read: composited as the plain run does, and
// refused when alone it could not fit in memory.
ReadOptions read_options(const control_data& cd) {
  ReadOptions opts;
  if (!cd.background.empty()) parse_rgb_hex(cd.background.c_str(), opts.background);
  // The lambda holds cd by reference, so the options must not outlive the control data they were
  // made from.
  opts.check_size = [&cd](int32_t w, int32_t h) { return MemoryRefusal(w, h, cd); };
  return opts;
}

// Reports how an image was read (its composited alpha unless kept); ends
// the run with the reader's message when it could not be.
void report_read(const control_data& cd, const std::string& path, const ReadResult& res, bool kept,
                 const Console& console) {
  const ReadOptions opts = read_options(cd);
  const std::string shown = QuotedName(path);
  switch (res.status) {
    case ReadStatus::ok: break;
    case ReadStatus::short_file: Print(console, Channel::err, "InputFileSizeError!!!\n"); break;
    case ReadStatus::cannot_open:
      Print(console, Channel::err, "quorvane: cannot read %s: %s\n", shown.c_str(),
            res.reason.c_str());
      break;
    case ReadStatus::invalid:
      Print(console, Channel::err, "quorvane: %s: %s\n", shown.c_str(), res.reason.c_str());
      break;
    case ReadStatus::rejected:
      Print(console, Channel::err, "quorvane: %s\n", res.reason.c_str());
      break;
  }
  // Each failing status has printed its message by now, so the exception carries only the exit
  // code. The note below is thus reached only for an image that was read.
  if (res.status != ReadStatus::ok) throw RunEnd{kExitRuntime};
  if ((res.transparent || res.translucent) && !kept)
    Print(console, Channel::err,
          "quorvane: note: %s has %s pixels; they are composited over %02X%02X%02X "
          "(--background)\n",
          shown.c_str(),
          res.transparent && res.translucent ? "transparent and translucent"
          : res.transparent                  ? "transparent"
                                             : "translucent",
          opts.background[0], opts.background[1], opts.background[2]);
}

} // namespace

bool ends_in_gif(const std::string& name) { return ends_in(name, ".gif"); }

// Brings the alpha plane to what a GIF can hold. Translucent pixels are composited over the
// background, white unless one is given, and become opaque; pixels of alpha 0 are left alone.
// Afterwards the plane holds only 0 and 255, or is empty when no pixel is fully transparent.
// RunSharedPalette relies on this when it copies only the pixels of alpha 0 into its joint plane.
void SettleGifAlpha(const control_data& cd, const std::string& shown, DecodedImage* image,
                    const Console& console) {
  if (image->A.empty()) return;
  uint8_t bg[3] = {255, 255, 255};
  if (!cd.background.empty()) parse_rgb_hex(cd.background.c_str(), bg);
  bool translucent = false, transparent = false;
  for (size_t p = 0; p < image->A.size(); ++p) {
    const uint8_t a = image->A[p];
    if (a == 0) transparent = true;
    if (a == 0 || a == 255) continue;
    translucent = true;
    image->R[p] = composite(image->R[p], a, bg[0]);
    image->G[p] = composite(image->G[p], a, bg[1]);
    image->B[p] = composite(image->B[p], a, bg[2]);
    image->A[p] = 255;
  }
  if (translucent)
    Print(console, Channel::err,
          "quorvane: note: %s has translucent pixels; a GIF has no partial transparency, so they "
          "are composited over %02X%02X%02X (--background)\n",
          shown.c_str(), bg[0], bg[1], bg[2]);
  // An empty plane is how later code recognises an opaque image. A plane of nothing but 255 would
  // make RunSharedPalette allocate and pass on a joint alpha plane for no reason.
  if (!transparent) image->A = BytePlane{};
}

int GifTransparentIndex(const uint8_t* palA, int K) {
  // The test of palA is part of the loop condition, so a null pointer gives -1 without being read.
  // Of several entries of alpha 0 the first is chosen.
  for (int k = 0; palA && k < K; ++k)
    if (palA[k] == 0) return k;
  return -1;
}

bool HasTransparentEntry(const GivenColours& palette) {
  return std::find(palette.A.begin(), palette.A.end(), uint8_t{0}) != palette.A.end();
}

bool HasAlphaEntry(const GivenColours& palette) {
  return std::any_of(palette.A.begin(), palette.A.end(), [](uint8_t a) { return a != 255; });
}

void QuantizeGivenRGBA(const control_data& cd, const PaletteChoice& choice,
                       const ImagePlanes& image, QuantizedImage* q, UsedPalette* used,
                       const RunContext& ctx) {
  Print(ctx.console, Channel::out, "hsize=%d,vsize=%d\n", image.hsize, image.vsize);
  TimeText(std::time(nullptr), q->startText);
  Print(ctx.console, Channel::err, "Start Time: %s\n", q->startText);
  // The indices start uninitialised; the mapping call that follows has to fill one for each pixel.
  // The product is formed in size_t so that it cannot overflow a 32-bit int.
  q->index.reset(new int32_t[size_t(image.hsize) * size_t(image.vsize)]);
  MapToGivenPaletteRGBA(cd, image, choice.given, choice.working4, choice.rank4, q->index.get(),
                        used, ctx);
  TimeText(std::time(nullptr), q->endText);
  Print(ctx.console, Channel::err, "START Time: %s\n", q->startText);
  Print(ctx.console, Channel::err, "END   Time: %s\n", q->endText);
  Print(ctx.console, Channel::err, "Kmean START Time: %s\n", q->kmStart);
  Print(ctx.console, Channel::err, "Kmean   END Time: %s\n", q->kmEnd);
  q->palR = used->R;
  q->palG = used->G;
  q->palB = used->B;
  q->palA = used->A;
}

// Turns the quantizer's frame into the palette as it will be written, either in the frame's own
// order or in the order png_alpha_order gives, which may leave entries out. The rank carried with
// each entry records its place in the frame's order, so that a later run that reads the saved
// palette can settle ties as this one did although the entries have moved.
UsedPalette FourChannelPalette(const QuantizedImage& q, size_t pixels, bool png_order,
                               int transparent) {
  const int32_t K = int32_t(q.palR.size());
  std::vector<int32_t> order;
  if (png_order) {
    order = png_alpha_order(q.palA.data(), K, q.index.get(), pixels);
  } else {
    for (int32_t k = 0; k < K; ++k) order.push_back(k);
  }
  // An entry's rank is its place among the entries kept, in the frame's
  // order, which is the order its mapping settled ties in.
  std::vector<int32_t> rank(size_t(K), 0);
  {
    std::vector<int32_t> kept = order;
    std::sort(kept.begin(), kept.end());
    // Ranks are dense over the entries kept. With an order of {4, 0, 2}, kept sorts to {0, 2, 4}
    // and entries 0, 2 and 4 get the ranks 0, 1 and 2.
    for (size_t j = 0; j < kept.size(); ++j) rank[size_t(kept[j])] = int32_t(j);
    // Entries of alpha 0 are candidates for no pixel but the transparent
    // ones, so among them only which comes first matters. (The transparent
    // one is a candidate for translucent pixels too, but a PNG keeps one
    // entry of alpha 0 and a GIF no translucent pixel.)
    std::vector<int32_t> clear, ranks;
    for (int32_t k : kept)
      if (q.palA[size_t(k)] == 0) clear.push_back(k), ranks.push_back(rank[size_t(k)]);
    const auto at = std::find(clear.begin(), clear.end(), int32_t(transparent));
    // Moves the transparent entry ahead of the other clear ones while the set of ranks they share
    // stays the same, so opaque entries keep theirs. With clear and ranks both {2, 5, 7} and
    // transparent 5, the rotation gives {5, 2, 7}: entry 5 takes rank 2, entry 2 takes rank 5 and
    // entry 7 keeps 7. A transparent of -1 is not found and changes nothing.
    if (at != clear.end()) {
      std::rotate(clear.begin(), at, at + 1);
      for (size_t j = 0; j < clear.size(); ++j) rank[size_t(clear[j])] = ranks[j];
    }
  }
  UsedPalette used;
  used.four_channel = !q.palW.empty();
  for (int32_t k : order) {
    used.R.push_back(q.palR[size_t(k)]);
    used.G.push_back(q.palG[size_t(k)]);
    used.B.push_back(q.palB[size_t(k)]);
    used.A.push_back(q.palA[size_t(k)]);
    // Without four-channel working values W1 to W3 and rank stay empty, and only colours and alpha
    // are passed on. palW holds three values for each entry, so those of entry k start at 3 * k.
    if (!used.four_channel) continue;
    used.W1.push_back(q.palW[3 * size_t(k)]);
    used.W2.push_back(q.palW[3 * size_t(k) + 1]);
    used.W3.push_back(q.palW[3 * size_t(k) + 2]);
    used.rank.push_back(rank[size_t(k)]);
  }
  return used;
}

bool FindsOwnPalette(const control_data& cd) {
  return cd.palette_file.empty() && cd.keep_colors.empty();
}

bool UsesPaletteFrame(const control_data& cd) {
  return !cd.palette_file.empty() || !cd.keep_colors.empty() || !cd.save_palette.empty();
}

// Settles everything about the palette that can be refused before an image is computed.
// Contradictory options end the run with the usage code, a palette file that cannot be read or a
// save path that cannot be written with the runtime code. What comes back is either given, the
// file's complete palette, or fixed, the colours to keep; the two are never both filled, as the
// options exclude each other.
PaletteChoice ChoosePalette(const control_data& cd, const Console& console) {
  PaletteChoice choice;
  if (!cd.keep_colors.empty()) {
    if (!parse_colour_list(cd.keep_colors, &choice.fixed)) {
      Print(console, Channel::err,
            "quorvane: --keep-colors %s: not a list of colours RRGGBB,RRGGBB,...\n",
            QuotedName(cd.keep_colors).c_str());
      usage_error();
    }
    if (!cd.palette_file.empty()) {
      Print(console, Channel::err,
            "quorvane: --keep-colors and --palette cannot go together: the palette file gives "
            "every colour\n");
      usage_error();
    }
    if (choice.fixed.Size() > size_t(cd.irosuu)) {
      Print(console, Channel::err,
            "quorvane: --keep-colors gives %zu colours, more than --colors %d\n",
            choice.fixed.Size(), cd.irosuu);
      usage_error();
    }
  }
  if (cd.shared_palette && cd.shared_inputs.empty() && !cd.has_infile) {
    Print(console, Channel::err, "quorvane: --shared-palette needs the images after it\n");
    usage_error();
  }
  const bool gif = ends_in_gif(cd.outfile) || (cd.outfile == "-" && cd.format == "gif");
  // With a palette file --colors does not decide the size, so the limit is checked against the
  // file's own entry count once it has been read.
  if (gif && cd.palette_file.empty() && cd.irosuu > 256) {
    Print(console, Channel::err, "quorvane: a GIF holds at most 256 colours, not --colors %d\n",
          cd.irosuu);
    usage_error();
  }
  if (!cd.palette_file.empty()) {
    PaletteEntries entries;
    std::string error;
    const auto fits = [&cd](int32_t w, int32_t h) { return MemoryRefusal(w, h, cd); };
    if (!ReadPaletteFile(cd.palette_file.c_str(), &entries, &error, fits)) {
      Print(console, Channel::err, "quorvane: --palette %s: %s\n",
            QuotedName(cd.palette_file).c_str(), error.c_str());
      throw RunEnd{kExitRuntime};
    }
    if (gif && entries.R.size() > 256) {
      Print(console, Channel::err, "quorvane: a GIF holds at most 256 colours, not the %zu of %s\n",
            entries.R.size(), QuotedName(cd.palette_file).c_str());
      usage_error();
    }
    choice.given.A = std::move(entries.A);
    choice.given.R = std::move(entries.R);
    choice.given.G = std::move(entries.G);
    choice.given.B = std::move(entries.B);
    // Working values fit only the colour settings they were computed under. When the saved
    // settings match neither form, the values are dropped and only the colours and alpha of the
    // file are used. A match with the tag means they came from a four-channel frame, so they go to
    // working4 and rank4 and not to the opaque W1 to W3.
    if (entries.settings == WorkingSettings(cd)) {
      choice.given.W1 = std::move(entries.W1);
      choice.given.W2 = std::move(entries.W2);
      choice.given.W3 = std::move(entries.W3);
    } else if (entries.settings == WorkingSettings(cd) + kFourChannelTag) {
      // Three separate lists become one interleaved list, W1[0], W2[0], W3[0], W1[1] and so on,
      // the same layout palW has in FourChannelPalette.
      for (size_t k = 0; k < entries.W1.size(); ++k)
        choice.working4.insert(choice.working4.end(),
                               {entries.W1[k], entries.W2[k], entries.W3[k]});
      choice.rank4 = std::move(entries.rank);
    }
  }
  // Tested here so that a long run does not end by finding that its palette cannot be saved.
  // SavePalette prepares the path afresh and can still fail if things have changed since.
  if (!cd.save_palette.empty() && !can_write(cd.save_palette, console)) throw RunEnd{kExitRuntime};
  return choice;
}

void QuantizeOwnPalette(const control_data& cd, const PaletteChoice& choice,
                        const ImagePlanes& image, QuantizedImage* q, UsedPalette* used,
                        const RunContext& ctx) {
  // A single image is passed as a set of one, so the plain run and --shared-palette go through the
  // same QuantizeSet.
  ImageSet set;
  set.hsize = {image.hsize};
  set.vsize = {image.vsize};
  set.R = image.R;
  set.G = image.G;
  set.B = image.B;
  set.A = image.A;
  // A transparent pixel lies on the background: the mapping around it sees
  // that colour.
  if (image.A) {
    uint8_t bg[3] = {255, 255, 255};
    if (!cd.background.empty()) parse_rgb_hex(cd.background.c_str(), bg);
    for (size_t p = 0; p < size_t(image.hsize) * size_t(image.vsize); ++p)
      if (image.A[p] == 0) {
        // This writes into the caller's planes, and set refers to the same memory, so the
        // quantizer sees the change. The colours stored under transparent pixels are lost to the
        // caller afterwards.
        image.R[p] = bg[0];
        image.G[p] = bg[1];
        image.B[p] = bg[2];
      }
  }
  q->index.reset(new int32_t[size_t(image.hsize) * size_t(image.vsize)]);
  QuantizeSet(cd, set, choice.given, choice.fixed, q->index.get(), used, q, ctx);
  q->palR = used->R;
  q->palG = used->G;
  q->palB = used->B;
  q->palA = used->A;
}

bool SavePalette(const control_data& cd, const UsedPalette& used, const Console& console) {
  if (cd.save_palette.empty()) return true;
  PaletteEntries entries;
  entries.R = used.R;
  entries.G = used.G;
  entries.B = used.B;
  // The file gets an alpha for each entry, so an opaque palette is filled up with 255.
  entries.A = used.A.empty() ? std::vector<uint8_t>(used.R.size(), 255) : used.A;
  entries.W1 = used.W1;
  entries.W2 = used.W2;
  entries.W3 = used.W3;
  entries.rank = used.rank;
  // These settings are what ChoosePalette compares when the file is read back. The tag must be
  // added exactly when the working values come from a four-channel frame, or they would be taken
  // for the opaque kind.
  entries.settings = WorkingSettings(cd);
  if (used.four_channel) entries.settings += kFourChannelTag;
  const std::string text = PaletteText(entries, NamesGimpPalette(cd.save_palette));
  return publish(
      cd.save_palette,
      [&text](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
      console);
}

// Works in stages: names are settled and tested, all images read and checked, their pixels joined
// into one set, that set quantized to a single palette, and the results written. Nothing is
// published before the quantizer has finished, so a bad name or an unreadable input leaves the
// outputs as they were. A failure while writing keeps the files already published.
int RunSharedPalette(const control_data& cd, const PaletteChoice& choice, RunContext& ctx) {
  const Console& console = ctx.console;
  const std::vector<std::string> inputs = shared_inputs(cd, console);
  if (inputs.empty()) {
    Print(console, Channel::err, "quorvane: --shared-palette needs the images after it\n");
    return kExitUsage;
  }
  const bool animated = ends_in_gif(cd.outfile) && cd.outfile.find("{}") == std::string::npos &&
                        cd.outfile.find("{n}") == std::string::npos;
  std::vector<std::string> outputs;
  if (!animated) {
    if (cd.outfile == "-" || (cd.outfile.find("{}") == std::string::npos &&
                              cd.outfile.find("{n}") == std::string::npos)) {
      Print(console, Channel::err,
            "quorvane: with --shared-palette, -o needs {} (each image's name without its "
            "extension) or {n} (its number from 1), or a name ending in .gif for one animated "
            "GIF\n");
      return kExitUsage;
    }
    // Two inputs can give one name: a/x.png and b/x.png under "{}.png" both become x.png, and the
    // second would replace the first.
    std::set<std::string> seen;
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::string name = pattern_name(cd.outfile, inputs[i], i + 1);
      if (kind_of(name) == Kind::bmp) name += ".bmp";
      if (!seen.insert(name).second) {
        Print(console, Channel::err,
              "quorvane: two images would be written to %s; use {n} in the -o pattern\n",
              QuotedName(name).c_str());
        return kExitUsage;
      }
      outputs.push_back(std::move(name));
    }
  }

  for (const std::string& name : animated ? std::vector<std::string>{cd.outfile} : outputs)
    if (!can_write(name, console)) return kExitRuntime;

  // Every image is read (side by side: each decoder is single-threaded), and
  // the frames of an animation checked, before any work; the first failure in
  // the order given is the one reported.
  std::vector<DecodedImage> images(inputs.size());
  std::vector<ReadResult> read(inputs.size());
  // GIF outputs keep the fully transparent pixels, on the palette's
  // transparent entry, unless a background is given or the palette is.
  ReadOptions opts = read_options(cd);
  const bool all_gif = animated || std::all_of(outputs.begin(), outputs.end(), [](auto& name) {
                         return kind_of(name) == Kind::gif;
                       });
  // Alpha is kept only if every output can show it. A given palette without an entry of alpha 0
  // has nowhere to put transparent pixels, so they are composited like those of other formats.
  opts.keep_alpha = all_gif && cd.background.empty() &&
                    (choice.given.Size() == 0 || HasTransparentEntry(choice.given));
  // Each part writes only its own slots of read and images, so no lock is needed. Messages wait
  // for the loop below, which keeps them in the order of the inputs.
  ParallelParts(ctx.threads, int64_t(inputs.size()), [&](int64_t i) {
    read[size_t(i)] = image_read_path(inputs[size_t(i)].c_str(), opts, &images[size_t(i)]);
  });
  int64_t total = 0;
  int32_t widest = 1;
  for (size_t i = 0; i < inputs.size(); ++i) {
    report_read(cd, inputs[i], read[i], opts.keep_alpha, console);
    if (opts.keep_alpha) SettleGifAlpha(cd, QuotedName(inputs[i]), &images[i], console);
    if (animated && (images[i].hsize != images[0].hsize || images[i].vsize != images[0].vsize)) {
      Print(console, Channel::err,
            "quorvane: %s is %dx%d, but %s is %dx%d: the frames of a GIF must all have one "
            "size\n",
            QuotedName(inputs[i]).c_str(), images[i].hsize, images[i].vsize,
            QuotedName(inputs[0]).c_str(), images[0].hsize, images[0].vsize);
      return kExitRuntime;
    }
    total += int64_t(images[i].hsize) * images[i].vsize;
    widest = std::max(widest, images[i].hsize);
  }
  // The sum is kept in 64 bits, so it can pass the 32-bit limit and be tested here. The narrowing
  // to int32_t in the next check relies on this test having passed.
  if (total > INT32_MAX) {
    Print(console, Channel::err, "quorvane: the images have %lld pixels together, more than %d\n",
          (long long)total, INT32_MAX);
    return kExitRuntime;
  }
  // The set is judged as one image as wide as the widest and high enough for all the pixels,
  // rounded up. Images of 100x50 and 30x10 have 5300 pixels and are judged as 100x53.
  const std::string refusal = MemoryRefusal(widest, int32_t((total + widest - 1) / widest), cd);
  if (!refusal.empty()) {
    Print(console, Channel::err, "quorvane: %s\n", refusal.c_str());
    return kExitRuntime;
  }
  // The pixels of all the images, one after another.
  ImageSet set;
  // first[i] is where image i starts in the joint planes and in index, and the last element is the
  // total. Images of 6 and 4 pixels give {0, 6, 10}.
  std::vector<int64_t> first(images.size() + 1, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    first[i + 1] = first[i] + int64_t(images[i].hsize) * images[i].vsize;
    set.hsize.push_back(images[i].hsize);
    set.vsize.push_back(images[i].vsize);
  }
  const size_t count = static_cast<size_t>(total);
  BytePlane R(count), G(count), B(count), A;
  const bool transparent =
      std::any_of(images.begin(), images.end(), [](auto& image) { return !image.A.empty(); });
  // Opaque is the starting value, so images without an alpha plane need no pass of their own.
  if (transparent) A.assign(count, 255);
  ParallelParts(ctx.threads, int64_t(images.size()), [&](int64_t i) {
    DecodedImage& image = images[size_t(i)];
    const size_t n = size_t(image.hsize) * size_t(image.vsize);
    const size_t at = size_t(first[size_t(i)]);
    std::copy_n(image.R.data(), n, R.data() + at);
    std::copy_n(image.G.data(), n, G.data() + at);
    std::copy_n(image.B.data(), n, B.data() + at);
    // A transparent pixel lies on the background: the mapping around it
    // sees that colour.
    for (size_t p = 0; p < image.A.size(); ++p)
      if (image.A[p] == 0) {
        A[at + p] = 0;
        R[at + p] = opts.background[0];
        G[at + p] = opts.background[1];
        B[at + p] = opts.background[2];
      }
    // Each image is released as soon as it is copied, so that the set is not held twice for longer
    // than needed. From here on the sizes must be taken from set, as those in images are reset.
    image = DecodedImage{};
  });
  set.R = R.data();
  set.G = G.data();
  set.B = B.data();
  set.A = transparent ? A.data() : nullptr;

  std::unique_ptr<int32_t[]> index(new int32_t[size_t(std::max<int64_t>(total, 1))]);
  UsedPalette used;
  QuantizedImage q;
  QuantizeSet(cd, set, choice.given, choice.fixed, index.get(), &used, &q, ctx);
  // Standard output is buffered, so a failed write may show only at the flush. Checked before
  // publishing, it ends the run with no image written.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Print(console, Channel::err, "quorvane: cannot write standard output: %s\n",
          std::strerror(errno));
    return kExitRuntime;
  }

  if (animated) {
    GifLayout layout;
    layout.hsize = set.hsize[0];
    layout.vsize = set.vsize[0];
    layout.palR = used.R.data();
    layout.palG = used.G.data();
    layout.palB = used.B.data();
    layout.K = int(used.R.size());
    layout.transparent = GifTransparentIndex(used.A.empty() ? nullptr : used.A.data(), layout.K);
    layout.animated = true;
    layout.delay = cd.delay;
    layout.loop = cd.loop;
    std::vector<const int32_t*> frames;
    // All frames have the size of the first, as checked after reading, so frame i starts i frames
    // into index, the same place as first[i].
    for (size_t i = 0; i < inputs.size(); ++i)
      frames.push_back(index.get() + size_t(i) * size_t(layout.hsize) * size_t(layout.vsize));
    std::string why;
    const auto write = [&](FILE* f) { return gif_write(f, layout, frames, &why); };
    if (!publish(cd.outfile, write, console)) return kExitRuntime;
  } else {
    // Encoded a batch at a time side by side, then published one by one.
    const size_t batch = size_t(std::max(1, ctx.threads));
    // A batch is as many images as there are threads, which bounds how many encoded files are held
    // in memory at once.
    for (size_t from = 0; from < inputs.size(); from += batch) {
      const size_t to = std::min(inputs.size(), from + batch);
      std::vector<std::string> bytes(to - from), why(to - from);
      // Bytes and not vector<bool>: the parts set their flags at the same time, and the packed
      // bits of vector<bool> would share memory between them.
      std::vector<uint8_t> encoded(to - from, 0);
      for (size_t i = from; i < to; ++i) {
        const int32_t h = set.hsize[i], v = set.vsize[i];
        // The size field of a BMP header has 32 bits. The test stands before the encoding, so no
        // memory is spent on an image that cannot be written.
        if (kind_of(outputs[i]) == Kind::bmp &&
            (used.R.size() <= 256 ? bmp_size8(h, v) : bmp_size24(h, v)) > UINT32_MAX) {
          Print(console, Channel::err,
                "quorvane: cannot write %s: the image is too large for a BMP file\n",
                QuotedName(outputs[i]).c_str());
          return kExitRuntime;
        }
      }
      // The images are spread over the threads, so each write_one is told to use a single one.
      ParallelParts(ctx.threads, int64_t(to - from), [&](int64_t j) {
        const size_t i = from + size_t(j);
        char* data = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&data, &size);
        if (!f) return;
        const bool ok = write_one(f, kind_of(outputs[i]), set.hsize[i], set.vsize[i], used,
                                  index.get() + first[i], 1, &why[size_t(j)]);
        // The stream must be closed first: data and size are sure to describe the complete buffer
        // only after a flush or close. The buffer belongs to the caller from then on and is freed
        // below whether or not the encoding worked.
        if (std::fclose(f) == 0 && ok) {
          bytes[size_t(j)].assign(data, size);
          encoded[size_t(j)] = 1;
        }
        std::free(data);
      });
      for (size_t i = from; i < to; ++i) {
        const std::string& b = bytes[i - from];
        const bool ok = encoded[i - from] != 0;
        const std::string& reason = why[i - from];
        const auto write = [&](FILE* f) {
          // Reached when an encoding failed without a reason, as when no memory stream could be
          // opened. Setting errno and returning false lets publish report the failure in its usual
          // form. A failure with a reason is reported below, before the output is touched.
          if (!ok) {
            errno = ENOMEM;
            return false;
          }
          return std::fwrite(b.data(), 1, b.size(), f) == b.size();
        };
        if (!ok && !reason.empty()) {
          Print(console, Channel::err, "quorvane: cannot write %s: %s\n",
                QuotedName(outputs[i]).c_str(), reason.c_str());
          return kExitRuntime;
        }
        if (!publish(outputs[i], write, console)) return kExitRuntime;
      }
    }
  }
  // The palette is saved last, so a failure here gives the runtime exit code although the images
  // are already in place.
  return SavePalette(cd, used, console) ? 0 : kExitRuntime;
}
