// Palette files: GIMP palettes, hexadecimal text, and the colour tables or
// distinct colours of images.
#include "formats/palette_file.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "formats/gif_codec.h"
#include "formats/read.h"

namespace {

// The comment that introduces the working values' settings.
constexpr std::string_view kSettingsComment = "# quorvane working values: ";

// Turns the bytes of a palette file into PaletteEntries and PaletteEntries back into text.
// ReadPaletteFile loads the whole file and hands it to ParsePalette, which picks a parser from the
// content and treats whatever is no known image as hexadecimal text. PNG and BMP data try their
// colour table first and fall back to decoding the pixels. Both text parsers gather working values
// as they go and let settle_working decide at the end whether these are kept. PaletteText writes
// what those parsers read, so append_hex and append_working must change together with
// parse_hex_colour and parse_working.
uint32_t get32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t get32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Grows the four channels together: R.size() serves as the number of entries throughout, so no
// channel may be pushed alone.
void add_entry(PaletteEntries* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out->R.push_back(r);
  out->G.push_back(g);
  out->B.push_back(b);
  out->A.push_back(a);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" or "#RRGGBBAA" at the start of s; the length read (0: none).
size_t parse_hex_colour(std::string_view s, uint8_t rgba[4]) {
  if (s.empty() || s[0] != '#') return 0;
  size_t digits = 0;
  while (1 + digits < s.size() && hex_digit(s[1 + digits]) >= 0) ++digits;
  // The whole run of digits is counted before this test, so seven or nine digits are refused
  // rather than cut to a shorter colour.
  if (digits != 6 && digits != 8) return 0;
  if (1 + digits < s.size() && !std::isspace(static_cast<unsigned char>(s[1 + digits]))) return 0;
  // Set first, so six digits leave the entry opaque while eight overwrite it: "#10203040" ends
  // with alpha 4 * 16 + 0 = 64.
  rgba[3] = 255;
  for (size_t i = 0; i < digits / 2; ++i)
    rgba[i] = uint8_t(hex_digit(s[1 + 2 * i]) * 16 + hex_digit(s[2 + 2 * i]));
  return 1 + digits;
}

// The result is a view into the caller's characters, not a copy. The casts to unsigned char matter
// because isspace is undefined for negative values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Three hexadecimal floating-point numbers, then optionally "@N", the whole
// of s: a saved entry's working values and its rank (-1 when not given).
bool parse_working(std::string_view s, double w[3], int32_t* rank) {
  *rank = -1;
  // strtod and strtol need a terminating NUL, which a view into the middle of the file does not
  // have, hence the copy.
  std::string text(trim(s));
  const char* p = text.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    errno = 0;
    w[i] = std::strtod(p, &end);
    const char* digits = *p == '-' ? p + 1 : p;
    // strtod also takes decimals, "inf" and "nan". Requiring "0x" after an optional minus keeps to
    // the form append_working writes, so "0.5" fails here.
    if (end == p || errno != 0 || std::strncmp(digits, "0x", 2) != 0) return false;
    p = end;
    while (*p == ' ') ++p;
  }
  // A digit must follow directly, since strtol would also accept blanks or a sign. With "@-1" the
  // pointer stays on the '@' and the final test refuses the text.
  if (*p == '@' && p[1] >= '0' && p[1] <= '9') {
    char* end = nullptr;
    errno = 0;
    const long r = std::strtol(p + 1, &end, 10);
    if (errno != 0 || r > long(kMaxPaletteEntries)) return false;
    *rank = int32_t(r);
    p = end;
  }
  // Anything left over makes the result false. By then w and rank may already be written, so
  // callers use them only on true.
  return *p == '\0';
}

std::string line_error(size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Calls body(line number, line) for every line of the text.
template <class Body>
bool each_line(std::string_view text, Body body) {
  size_t number = 0;
  while (!text.empty()) {
    // Without a final newline, end is npos and the rest of the text is the last line. A newline at
    // the very end adds no empty line: "a\nb\n" gives two.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped and blank lines are counted too, so the number in an error message matches what an
    // editor shows.
    if (!body(++number, line)) return false;
  }
  return true;
}

// The working values after every entry, kept only when every entry has them.
void settle_working(PaletteEntries* out, size_t with) {
  // With three entries of which two carry values, with is 2 and all values go: W1 to W3 are
  // indexed by entry and would otherwise be out of step.
  if (out->settings.empty() || with != out->R.size()) {
    out->settings.clear();
    out->W1.clear();
    out->W2.clear();
    out->W3.clear();
  }
  // Runs after the step above, so ranks never outlive the values they belong to. A single entry
  // without "@N" also discards them all.
  if (out->W1.empty() || out->rank.size() != out->R.size() ||
      std::count(out->rank.begin(), out->rank.end(), -1) > 0)
    out->rank.clear();
}

// An entry's exact working values and rank, as a saved palette gives them.
void add_working(PaletteEntries* out, const double w[3], int32_t rank, size_t* with) {
  out->rank.push_back(rank);
  out->W1.push_back(w[0]);
  out->W2.push_back(w[1]);
  out->W3.push_back(w[2]);
  ++*with;
}

// Asked after an entry is added, so exactly kMaxPaletteEntries pass and the next one fails.
bool too_many(const PaletteEntries& out) { return out.R.size() > kMaxPaletteEntries; }

std::string too_many_text() {
  return "more than " + std::to_string(kMaxPaletteEntries) + " colours";
}

bool parse_gpl(std::string_view text, PaletteEntries* out, std::string* error) {
  size_t with = 0;
  const bool ok = each_line(text, [&](size_t number, std::string_view line) {
    if (number == 1) return true; // "GIMP Palette"
    // Must come before the general '#' test below, which would skip the settings as an ordinary
    // comment. It looks at the untrimmed line, so an indented copy is just a comment.
    if (line.starts_with(kSettingsComment)) {
      out->settings = std::string(trim(line.substr(kSettingsComment.size())));
      return true;
    }
    const std::string_view t = trim(line);
    if (t.empty() || t[0] == '#' || t.starts_with("Name:") || t.starts_with("Columns:"))
      return true;
    // "R G B" then, optionally, a name.
    int v[3];
    const char* p = t.data();
    // The view has no terminating NUL, so every read through p is checked against this end.
    const char* end = t.data() + t.size();
    for (int& c : v) {
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
      const char* start = p;
      // The loop stops once value exceeds 255, so it never passes 2559 and a long run of digits
      // cannot overflow: "300" goes 3, 30, 300 and is refused.
      int value = 0;
      while (p < end && *p >= '0' && *p <= '9' && value <= 255) value = value * 10 + (*p++ - '0');
      if (p == start || value > 255 || (p < end && *p != ' ' && *p != '\t')) {
        *error = line_error(
            number, "not a colour (three numbers 0..255, then a name): '" + std::string(t) + "'");
        return false;
      }
      c = value;
    }
    // The name a palette of this program gives its entries: the colour,
    // with alpha when the entry has it, then the working values.
    uint8_t rgba[4] = {0, 0, 0, 255};
    const std::string_view name = trim(std::string_view(p, size_t(end - p)));
    const size_t used = parse_hex_colour(name, rgba);
    // The name counts only while it agrees with the three numbers. If someone edits the numbers
    // and leaves the name, the entry becomes opaque and loses its working values, and
    // settle_working then drops everyone's.
    const bool ours = used > 0 && rgba[0] == v[0] && rgba[1] == v[1] && rgba[2] == v[2];
    add_entry(out, uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), ours ? rgba[3] : 255);
    double w[3];
    int32_t rank;
    // A name that is only the colour leaves an empty rest, which parse_working refuses, so the
    // entry is kept without working values.
    if (ours && parse_working(name.substr(used), w, &rank)) {
      add_working(out, w, rank, &with);
    }
    if (too_many(*out)) {
      *error = too_many_text();
      return false;
    }
    return true;
  });
  if (!ok) return false;
  settle_working(out, with);
  return true;
}

bool parse_hex_text(std::string_view text, PaletteEntries* out, std::string* error) {
  size_t with = 0;
  const bool ok = each_line(text, [&](size_t number, std::string_view line) {
    if (line.starts_with(kSettingsComment)) {
      out->settings = std::string(trim(line.substr(kSettingsComment.size())));
      return true;
    }
    const std::string_view t = trim(line);
    // A comment needs a blank after '#', because '#' also begins a colour: "#note" is reported as
    // an error, not skipped.
    if (t.empty() || t == "#" || t.starts_with("# ") || t.starts_with("#\t")) return true;
    uint8_t rgba[4];
    const size_t used = parse_hex_colour(t, rgba);
    double w[3];
    int32_t rank = -1;
    const bool working = used > 0 && used < t.size() && parse_working(t.substr(used), w, &rank);
    // Stricter than the GIMP form, where free text is a name: "#FF0000 red" is an error here.
    if (used == 0 || (used < t.size() && !working)) {
      *error = line_error(number, "not a colour (#RRGGBB or #RRGGBBAA): '" + std::string(t) + "'");
      return false;
    }
    add_entry(out, rgba[0], rgba[1], rgba[2], rgba[3]);
    if (working) {
      add_working(out, w, rank, &with);
    }
    if (too_many(*out)) {
      *error = too_many_text();
      return false;
    }
    return true;
  });
  if (!ok) return false;
  settle_working(out, with);
  return true;
}

// The PLTE (and tRNS) of an indexed PNG; false when the PNG has none, so
// that its pixels are read instead. A damaged chunk list is left to the
// image reader.
bool png_table(const uint8_t* data, size_t size, PaletteEntries* out) {
  size_t at = 8;
  bool indexed = false;
  std::vector<uint8_t> alpha;
  // Collected apart from *out, so that returning false leaves *out empty for image_colours, which
  // appends to it.
  PaletteEntries found;
  while (at + 12 <= size) {
    const uint32_t length = get32be(data + at);
    // The loop condition guarantees that size - at - 12 does not wrap, and comparing this way
    // avoids a sum that could. It also keeps the checksum read below inside the data.
    if (length > size - at - 12) return false;
    const uint8_t* type = data + at + 4;
    const uint8_t* body = data + at + 8;
    // A PNG chunk's CRC covers its type and body but not its length field, hence length + 4 bytes
    // starting at type.
    if (get32be(body + length) != uint32_t(crc32(crc32(0, nullptr, 0), type, length + 4)))
      return false;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) indexed = body[9] == 3;
    if (std::memcmp(type, "PLTE", 4) == 0 && length % 3 == 0)
      for (uint32_t i = 0; i < length; i += 3)
        add_entry(&found, body[i], body[i + 1], body[i + 2], 255);
    if (std::memcmp(type, "tRNS", 4) == 0) alpha.assign(body, body + length);
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + size_t(length);
  }
  // A true-colour PNG may carry a PLTE as a mere suggestion, so its pixels are read instead.
  if (!indexed || found.R.empty()) return false;
  // tRNS may be shorter than the palette; the entries beyond it keep 255, and surplus alpha values
  // are ignored.
  for (size_t i = 0; i < alpha.size() && i < found.A.size(); ++i) found.A[i] = alpha[i];
  *out = std::move(found);
  return true;
}

// The colour table of a BMP of 1, 4 or 8 bits a pixel; false for any other.
bool bmp_table(const uint8_t* data, size_t size, PaletteEntries* out) {
  // The 14-byte file header plus the 4-byte size of the info header that follows it.
  if (size < 18) return false;
  const uint32_t info = get32le(data + 14);
  const bool core = info == 12;
  // Makes the fixed offsets below readable: the 12-byte header holds its bit count at 24, the
  // longer ones theirs at 28 and the number of colours used at 46.
  if (size < 14 + size_t(info) || (!core && info < 40)) return false;
  const unsigned bits = core ? get16le(data + 24) : get16le(data + 28);
  if (bits != 1 && bits != 4 && bits != 8) return false;
  const uint32_t used = core ? 0 : get32le(data + 46);
  // Zero means a full table, and a count too large for the depth is cut: at 4 bits, 0 and 300 both
  // give 16, while 10 stays 10.
  const uint32_t entries = used == 0 || used > (1u << bits) ? 1u << bits : used;
  const size_t entry = core ? 3 : 4;
  const size_t table = 14 + size_t(info);
  // Checked before the first entry is added, so a false result leaves out untouched for the
  // fallback to image_colours.
  if (size < table + entries * entry) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = data + table + i * entry;
    add_entry(out, e[2], e[1], e[0], 255); // stored B, G, R
  }
  return true;
}

// The distinct colours of a decoded image in the order they first appear.
bool image_colours(const uint8_t* data, size_t size, const ImageSizeCheck& check_size,
                   PaletteEntries* out, std::string* error) {
  DecodedImage image;
  InputStream in = stream_from_memory(data, size);
  ReadOptions opts;
  opts.check_size = check_size;
  const ReadResult res = image_decode(in, opts, &image);
  if (res.status != ReadStatus::ok) {
    *error = res.reason.empty() ? "a damaged image" : res.reason;
    return false;
  }
  std::unordered_map<uint32_t, uint32_t> seen;
  const size_t n = size_t(image.hsize) * size_t(image.vsize);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = uint32_t(image.R[i]) << 16 | uint32_t(image.G[i]) << 8 | image.B[i];
    // emplace reports whether the colour was new; repeats are skipped, which keeps the order of
    // first appearance.
    if (!seen.emplace(key, uint32_t(seen.size())).second) continue;
    add_entry(out, image.R[i], image.G[i], image.B[i], 255);
    if (too_many(*out)) {
      *error = "an image of more than " + std::to_string(kMaxPaletteEntries) +
               " colours and no colour table";
      return false;
    }
  }
  return true;
}

// Leaves alpha out when it is 255, the value parse_hex_colour assumes for six digits, so both
// forms read back unchanged.
void append_hex(std::string* s, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  char text[16];
  if (a == 255)
    std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
  else
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", r, g, b, a);
  *s += text;
}

void append_working(std::string* s, const PaletteEntries& p, size_t i) {
  char text[128];
  // %a writes a double in hexadecimal without rounding, so strtod gives back the same value. The
  // leading space ends the colour for parse_hex_colour.
  std::snprintf(text, sizeof text, " %a %a %a", p.W1[i], p.W2[i], p.W3[i]);
  *s += text;
  if (p.rank.size() == p.R.size()) *s += " @" + std::to_string(p.rank[i]);
}

} // namespace

bool ParsePalette(const uint8_t* data, size_t size, PaletteEntries* out, std::string* error,
                  const ImageSizeCheck& check_size) {
  *out = PaletteEntries{};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool ok;
  if (text.starts_with("GIMP Palette")) {
    ok = parse_gpl(text, out, error);
  } else {
    switch (image_format(data, size)) {
      case ImageFormat::png:
        // The order of the two calls matters: the pixels are decoded only when there is no usable
        // table, and a table keeps its order and duplicates.
        ok = png_table(data, size, out) || image_colours(data, size, check_size, out, error);
        break;
      case ImageFormat::bmp:
        ok = bmp_table(data, size, out) || image_colours(data, size, check_size, out, error);
        break;
      case ImageFormat::gif: {
        std::vector<uint8_t> rgb;
        int transparent = -1;
        ok = gif_palette(data, size, &rgb, &transparent, error);
        // transparent stays -1 unless gif_palette sets it, and -1 matches no entry, so all are
        // then opaque.
        for (size_t i = 0; ok && i + 2 < rgb.size(); i += 3)
          add_entry(out, rgb[i], rgb[i + 1], rgb[i + 2], int(i / 3) == transparent ? 0 : 255);
        break;
      }
      case ImageFormat::jpeg: ok = image_colours(data, size, check_size, out, error); break;
      default: ok = parse_hex_text(text, out, error); break;
    }
  }
  // Catches text holding nothing but comments and blank lines, which the parsers themselves
  // accept.
  if (ok && out->R.empty()) {
    *error = "no colours";
    ok = false;
  }
  return ok;
}

bool ReadPaletteFile(const char* path, PaletteEntries* out, std::string* error,
                     const ImageSizeCheck& check_size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    // Tested after each chunk, so memory holds at most one chunk of 64 KiB beyond the limit.
    if (data.size() > kMaxPaletteFileBytes) { // an endless stream is no palette
      std::fclose(f);
      *error = "more than " + std::to_string(kMaxPaletteFileBytes >> 20) + " MiB";
      return false;
    }
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    *error = std::strerror(err);
    return false;
  }
  return ParsePalette(data.data(), data.size(), out, error, check_size);
}

std::string PaletteText(const PaletteEntries& p, bool gpl) {
  const bool working = !p.settings.empty() && p.W1.size() == p.R.size();
  std::string s;
  if (gpl) s += "GIMP Palette\nName: quorvane\nColumns: 16\n";
  if (working) {
    s += kSettingsComment;
    s += p.settings;
    s += '\n';
  }
  for (size_t i = 0; i < p.R.size(); ++i) {
    const uint8_t a = p.A.empty() ? 255 : p.A[i];
    if (gpl) {
      char text[32];
      std::snprintf(text, sizeof text, "%3d %3d %3d\t", p.R[i], p.G[i], p.B[i]);
      s += text;
    }
    // Written in both forms. In a GIMP palette it becomes the entry's name, as in "255   0   0", a
    // tab, then "#FF0000", and is how parse_gpl recovers alpha.
    append_hex(&s, p.R[i], p.G[i], p.B[i], a);
    if (working) append_working(&s, p, i);
    s += '\n';
  }
  return s;
}

bool NamesGimpPalette(const std::string& name) {
  // Without this, size() - 4 would wrap around for a shorter name and substr would throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".gpl";
}
