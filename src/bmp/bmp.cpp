// BMP reader (uncompressed 24-bit) and the two writers.
#include "bmp/bmp.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Reads uncompressed 24-bit BMP data into separate R, G and B planes, and writes indexed images as
// 8-bit or 24-bit files. Both reading paths check the header first, and only the layout it yields
// tells the unpacking step where the rows lie. Regular files are checked against their measured
// length before the pixel buffer is allocated; other streams are gathered in memory and parsed as
// a whole. The writers share one header builder and store rows bottom first.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize; // 54
constexpr uint32_t kColourTableSize = 256 * 4;
// The resolution the 24-bit file declares, 96 dots per inch (3780 per metre,
// rounded); the 8-bit file declares none.
constexpr uint32_t kPixelsPerMetre24 = 3780;

uint16_t get16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before shifting; a byte of 128 or more shifted by 24 as a plain int would
// reach the sign bit.
uint32_t get32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}
// Keeps only the low 16 bits of v, which lets put32le pass the whole value for its low half.
void put16le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32le(uint8_t* p, uint32_t v) {
  put16le(p, v);
  put16le(p + 2, v >> 16);
}

// The outer % 4 turns a padding of 4 into 0: width 8 gives 0, width 5 gives 3.
uint32_t pad8(int32_t hsize) { return (4 - uint32_t(hsize) % 4) % 4; }
// Counts bytes, not pixels: width 5 is 15 bytes and needs 1 more. The product is taken in 64 bits
// so that a large width cannot overflow.
uint32_t pad24(int32_t hsize) { return (4 - (3 * uint64_t(hsize)) % 4) % 4; }

BmpResult refuse(std::string reason) {
  return {BmpStatus::invalid, std::move(reason)};
}

void header(uint8_t* h, uint32_t file_size, uint32_t data_offset,
            uint16_t bits, uint32_t image_size, uint32_t ppm, uint32_t colours,
            int32_t hsize, int32_t vsize) {
  // Clearing first supplies the reserved and compression fields, which are not set below.
  std::memset(h, 0, kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  put32le(h + 2, file_size);
  // 6, 8: reserved, 0
  put32le(h + 10, data_offset);
  put32le(h + 14, kInfoHeaderSize);
  put32le(h + 18, uint32_t(hsize));
  // A positive height declares the bottom row first, the order in which both writers emit rows.
  put32le(h + 22, uint32_t(vsize));
  put16le(h + 26, 1); // colour planes
  put16le(h + 28, bits);
  // 30: compression, 0 (none)
  put32le(h + 34, image_size);
  put32le(h + 38, ppm);
  put32le(h + 42, ppm);
  put32le(h + 46, colours); // colours used
  put32le(h + 50, colours); // important colours
}

// Where the pixels of a validated file are and how they are laid out.
struct BmpLayout {
  int32_t hsize = 0;
  int32_t vsize = 0;      // always positive
  bool top_down = false;  // first stored row is the top row
  uint64_t offset = 0;    // of the first stored row
  uint64_t stride = 0;    // bytes per stored row, padding included
};

// Validates the header in hdr[0..hdr_len) of a file of file_len bytes; reads
// nothing beyond hdr_len. On ok, layout says where the pixel rows lie, and
// offset + vsize*stride <= file_len holds.
BmpResult bmp_parse_header(const uint8_t* hdr, size_t hdr_len,
                           uint64_t file_len, BmpLayout* layout) {
  // Tested before the length, so a short file of another kind is called not a BMP, while a cut one
  // that starts with BM is reported as short.
  if (hdr_len < 2 || hdr[0] != 'B' || hdr[1] != 'M')
    return refuse("not a BMP file (no \"BM\" signature)");
  if (hdr_len < kHeaderSize || file_len < kHeaderSize)
    return {BmpStatus::short_file, {}};

  uint32_t file_size = get32le(hdr + 2);
  // 6, 8: reserved, ignored
  uint32_t data_offset = get32le(hdr + 10);
  uint32_t info_size = get32le(hdr + 14);
  int32_t width = int32_t(get32le(hdr + 18));
  // Read as signed, because a negative height marks rows stored top-down.
  int32_t height = int32_t(get32le(hdr + 22));
  uint16_t planes = get16le(hdr + 26);
  uint16_t bits = get16le(hdr + 28);
  uint32_t compression = get32le(hdr + 30);
  // 34..53: image data size, resolution and colour counts, ignored

  if (info_size < kInfoHeaderSize)
    return refuse("unsupported BMP: info header of " + std::to_string(info_size) +
                  " bytes (40 or more are read)");
  if (planes != 1)
    return refuse("bad BMP: " + std::to_string(planes) + " colour planes (must be 1)");
  if (bits != 24)
    return refuse("unsupported BMP: " + std::to_string(bits) +
                  " bits per pixel (only 24-bit true colour is read)");
  if (compression != 0)
    return refuse("unsupported BMP: compression type " + std::to_string(compression) +
                  " (only uncompressed files are read)");
  if (width <= 0)
    return refuse("bad BMP: width " + std::to_string(width) + " (must be positive)");
  if (height == 0) return refuse("bad BMP: height 0");
  // Widened before negating, since -INT32_MIN does not fit in 32 bits.
  int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
  // With width at least 1 this also bounds rows by INT32_MAX, so the narrowing into vsize below
  // loses nothing.
  if (int64_t(width) * rows > INT32_MAX)
    return refuse("image too large: " + std::to_string(width) + " x " +
                  std::to_string(rows) + " pixels");
  // Summed in 64 bits; an info_size near 2^32 would otherwise wrap and pass.
  if (uint64_t(data_offset) < kFileHeaderSize + uint64_t(info_size))
    return refuse("bad BMP: pixel data offset " + std::to_string(data_offset) +
                  " lies inside the headers");
  // Must come before the length check below, whose unsigned file_len - data_offset would wrap to a
  // huge number.
  if (data_offset > file_len)
    return refuse("bad BMP: pixel data offset " + std::to_string(data_offset) +
                  " lies beyond the end of the file");

  uint64_t stride = 3 * uint64_t(width) + pad24(width);
  // A file shorter than its own size field is refused even if all its rows are present; extra
  // bytes at the end are accepted.
  if (file_len < file_size || file_len - data_offset < uint64_t(rows) * stride)
    return {BmpStatus::short_file, {}};

  layout->hsize = width;
  layout->vsize = int32_t(rows);
  layout->top_down = height < 0;
  layout->offset = data_offset;
  layout->stride = stride;
  return {};
}

// Unpacks vsize*stride bytes of pixel rows (pixels points at the first stored
// row) into the byte planes of out.
void bmp_unpack(const BmpLayout& layout, const uint8_t* pixels, BmpImage* out) {
  const size_t w = size_t(layout.hsize), h = size_t(layout.vsize);
  out->hsize = layout.hsize;
  out->vsize = layout.vsize;
  out->R.assign(w * h, 0);
  out->G.assign(w * h, 0);
  out->B.assign(w * h, 0);
  for (size_t k = 0; k < h; ++k) {
    const uint8_t* src = pixels + k * layout.stride;
    // Bottom-up files store the last image row first: with h = 3, stored rows 0, 1, 2 go to y = 2,
    // 1, 0.
    size_t y = layout.top_down ? k : h - 1 - k;
    uint8_t* r = &out->R[y * w];
    uint8_t* g = &out->G[y * w];
    uint8_t* b = &out->B[y * w];
    for (size_t x = 0; x < w; ++x, src += 3) {
      b[x] = src[0];
      g[x] = src[1];
      r[x] = src[2];
    }
  }
}

} // namespace

// The buffer serves as both header and file, so its size is passed for both lengths. On failure
// out is left as it was.
BmpResult bmp_parse(const uint8_t* data, size_t size, BmpImage* out) {
  BmpLayout layout;
  BmpResult res = bmp_parse_header(data, size, size, &layout);
  if (res.status == BmpStatus::ok) bmp_unpack(layout, data + layout.offset, out);
  return res;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Call only after a short fread: it separates a system error from reaching the end early.
BmpResult read_failure(FILE* f) {
  if (std::ferror(f)) return {BmpStatus::cannot_open, std::strerror(errno)};
  return {BmpStatus::short_file, {}};
}

// Streams without a known length (pipes, terminals) are read whole.
BmpResult read_stream(FILE* f, BmpImage* out) {
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  // fread returns 0 at the end and on an error alike, so the loop's exit alone does not show that
  // the data is complete.
  if (std::ferror(f)) return {BmpStatus::cannot_open, std::strerror(errno)};
  return bmp_parse(data.data(), data.size(), out);
}

} // namespace

BmpResult bmp_read(const char* path, BmpImage* out) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) return {BmpStatus::cannot_open, std::strerror(errno)};
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0) return {BmpStatus::cannot_open, std::strerror(errno)};
  if (S_ISDIR(st.st_mode)) return {BmpStatus::cannot_open, std::strerror(EISDIR)};
  // Only a regular file has an st_size to check against and can be relied on to seek.
  if (!S_ISREG(st.st_mode)) return read_stream(f.get(), out);

  uint8_t hdr[kHeaderSize];
  // Fewer than 54 bytes without an error is no failure yet; the header check gets the real count
  // and picks the status.
  size_t got = std::fread(hdr, 1, sizeof hdr, f.get());
  if (got < sizeof hdr && std::ferror(f.get()))
    return {BmpStatus::cannot_open, std::strerror(errno)};
  BmpLayout layout;
  BmpResult res = bmp_parse_header(hdr, got, uint64_t(st.st_size), &layout);
  if (res.status != BmpStatus::ok) return res;

  // The size was checked against the file's length before this allocation.
  std::vector<uint8_t> rows(size_t(layout.vsize) * layout.stride);
  // The pixels need not follow the 54 bytes already read: a longer info header or a gap may lie
  // between.
  if (fseeko(f.get(), off_t(layout.offset), SEEK_SET) != 0)
    return {BmpStatus::cannot_open, std::strerror(errno)};
  if (std::fread(rows.data(), 1, rows.size(), f.get()) != rows.size())
    return read_failure(f.get()); // the file shrank since it was measured
  bmp_unpack(layout, rows.data(), out);
  return res;
}

// A 5 x 3 image takes 54 + 1024 + 3 * (5 + 3) = 1102 bytes.
uint64_t bmp_size8(int32_t hsize, int32_t vsize) {
  return kHeaderSize + kColourTableSize + uint64_t(vsize) * (uint64_t(hsize) + pad8(hsize));
}

uint64_t bmp_size24(int32_t hsize, int32_t vsize) {
  return kHeaderSize + uint64_t(vsize) * (3 * uint64_t(hsize) + pad24(hsize));
}

bool bmp_write8(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                const uint8_t* palG, const uint8_t* palB, int32_t ncolors,
                const int32_t* index) {
  const uint32_t image_size = uint32_t(bmp_size8(hsize, vsize) - kHeaderSize - kColourTableSize);
  uint8_t h[kHeaderSize + kColourTableSize] = {};
  // Declares 256 colours whatever ncolors is, so the pixel data starts at the fixed offset 1078.
  header(h, uint32_t(bmp_size8(hsize, vsize)), kHeaderSize + kColourTableSize, 8,
         image_size, 0, 256, hsize, vsize);
  for (int32_t i = 0; i < ncolors && i < 256; ++i) {
    // Entries are blue, green, red and a fourth byte that stays 0 from the initializer.
    uint8_t* e = h + kHeaderSize + 4 * i;
    e[0] = palB[i];
    e[1] = palG[i];
    e[2] = palR[i];
  }
  bool ok = std::fwrite(h, 1, sizeof h, out) == sizeof h;

  // One buffer serves all rows. The loop overwrites only the first hsize bytes, so the padding
  // stays 0.
  std::vector<uint8_t> row(size_t(hsize) + pad8(hsize), 0);
  for (int32_t y = vsize - 1; y >= 0 && ok; --y) {
    const int32_t* src = index + size_t(y) * size_t(hsize);
    // Keeps the low 8 bits, so an index must be in 0..255 to survive.
    for (int32_t x = 0; x < hsize; ++x) row[x] = uint8_t(src[x]);
    ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  return ok;
}

bool bmp_write24(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                 const uint8_t* palG, const uint8_t* palB, const int32_t* index) {
  uint8_t h[kHeaderSize];
  // The image size is given as 0, which BMP allows for uncompressed pixels.
  header(h, uint32_t(bmp_size24(hsize, vsize)), kHeaderSize, 24, 0, kPixelsPerMetre24, 0, hsize,
         vsize);
  bool ok = std::fwrite(h, 1, sizeof h, out) == sizeof h;

  std::vector<uint8_t> row(3 * size_t(hsize) + pad24(hsize), 0);
  for (int32_t y = vsize - 1; y >= 0 && ok; --y) {
    const int32_t* src = index + size_t(y) * size_t(hsize);
    uint8_t* dst = row.data();
    for (int32_t x = 0; x < hsize; ++x, dst += 3) {
      // Each index is replaced by its palette colour, so the file carries no colour table.
      int32_t k = src[x];
      dst[0] = palB[k];
      dst[1] = palG[k];
      dst[2] = palR[k];
    }
    ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  return ok;
}
