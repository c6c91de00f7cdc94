// The two BMP writers: 8-bit palettized with a 256-entry colour table, and
// 24-bit with palette colours as pixels.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/bmp.h"

namespace {

// Turns a grid of palette indices into an uncompressed BMP on an open FILE. Both writers send the
// header first, then the image rows from the last to the first, each padded with zeros to a
// multiple of four bytes. The size functions supply the file size the header declares, so they
// must agree with the row layout in the writers. A short write clears ok, which stops the row
// loops and becomes the result.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize; // 54
constexpr uint32_t kColourTableSize = 256 * 4;
// The resolution the 24-bit file declares, 96 dots per inch (3780 per metre,
// rounded); the 8-bit file declares none.
constexpr uint32_t kPixelsPerMetre24 = 3780;

void put16le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32le(uint8_t* p, uint32_t v) {
  put16le(p, v);
  put16le(p + 2, v >> 16);
}

// Bytes of rows laid out at once when the rows are shared out.
constexpr size_t kShareBytes = size_t(16) << 20;
// Rows a thread lays out at a time.
constexpr int64_t kRowsAPart = 16;

// The outer modulo turns a remainder of 0 into no padding instead of 4. A width of 5 needs 3 bytes
// here; in pad24 its 15 bytes need 1.
uint32_t pad8(int32_t hsize) { return (4 - uint32_t(hsize) % 4) % 4; }
uint32_t pad24(int32_t hsize) { return (4 - (3 * uint64_t(hsize)) % 4) % 4; }

void header(uint8_t* h, uint32_t file_size, uint32_t data_offset, uint16_t bits,
            uint32_t image_size, uint32_t ppm, uint32_t table_size, int32_t hsize, int32_t vsize) {
  // Clearing first supplies the zero fields that are not written below.
  std::memset(h, 0, kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  put32le(h + 2, file_size);
  // 6, 8: reserved, 0
  put32le(h + 10, data_offset);
  put32le(h + 14, kInfoHeaderSize);
  put32le(h + 18, uint32_t(hsize));
  put32le(h + 22, uint32_t(vsize));
  put16le(h + 26, 1); // colour planes
  put16le(h + 28, bits);
  // 30: compression, 0 (none)
  put32le(h + 34, image_size);
  put32le(h + 38, ppm);
  put32le(h + 42, ppm);
  put32le(h + 46, table_size); // colours used
  put32le(h + 50, table_size); // important colours
}

} // namespace

// A 5 x 2 image takes 54 + 1024 + 2 * 8 = 1094 bytes.
uint64_t bmp_size8(int32_t hsize, int32_t vsize) {
  return kHeaderSize + kColourTableSize + uint64_t(vsize) * (uint64_t(hsize) + pad8(hsize));
}

uint64_t bmp_size24(int32_t hsize, int32_t vsize) {
  return kHeaderSize + uint64_t(vsize) * (3 * uint64_t(hsize) + pad24(hsize));
}

bool bmp_write8(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR, const uint8_t* palG,
                const uint8_t* palB, int32_t palette_size, const int32_t* index,
                const RowSharing& share) {
  const uint32_t image_size = uint32_t(bmp_size8(hsize, vsize) - kHeaderSize - kColourTableSize);
  uint8_t h[kHeaderSize + kColourTableSize] = {};
  header(h, uint32_t(bmp_size8(hsize, vsize)), kHeaderSize + kColourTableSize, 8, image_size, 0,
         256, hsize, vsize);
  // The buffer starts zeroed, so entries beyond palette_size stay black and the fourth byte of
  // each entry stays 0.
  for (int32_t i = 0; i < palette_size && i < 256; ++i) {
    uint8_t* e = h + kHeaderSize + 4 * i;
    e[0] = palB[i];
    e[1] = palG[i];
    e[2] = palR[i];
  }
  bool ok = std::fwrite(h, 1, sizeof h, out) == sizeof h;

  const size_t stride = size_t(hsize) + pad8(hsize);
  if (share && stride > 0) {
    // Batches of rows laid out on the threads, each written at once.
    const size_t batch = std::max<size_t>(1, kShareBytes / stride);
    std::unique_ptr<uint8_t[]> rows(new uint8_t[stride * std::min(batch, size_t(vsize))]);
    for (size_t k0 = 0; k0 < size_t(vsize) && ok; k0 += batch) {
      const size_t count = std::min(batch, size_t(vsize) - k0);
      ShareRows(share, int64_t(count), kRowsAPart, [&](int64_t from, int64_t to) {
        for (int64_t j = from; j < to; ++j) { // stored row k0 + j, from the bottom
          uint8_t* dst = rows.get() + size_t(j) * stride;
          // With vsize 10, k0 4 and j 1 this is image row 10 - 1 - 4 - 1 = 4.
          const int32_t* src = index + (size_t(vsize) - 1 - k0 - size_t(j)) * size_t(hsize);
          for (int32_t x = 0; x < hsize; ++x) dst[x] = uint8_t(src[x]);
          std::fill(dst + hsize, dst + stride, uint8_t{0});
        }
      });
      // Needs every part finished when ShareRows returns, since the next batch reuses the buffer.
      ok = std::fwrite(rows.get(), 1, count * stride, out) == count * stride;
    }
    return ok;
  }
  // The loop fills only the first hsize bytes, so the padding keeps these zeros.
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = vsize - 1; y >= 0 && ok; --y) {
    const int32_t* src = index + size_t(y) * size_t(hsize);
    for (int32_t x = 0; x < hsize; ++x) row[x] = uint8_t(src[x]);
    ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  return ok;
}

bool bmp_write24(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR, const uint8_t* palG,
                 const uint8_t* palB, const int32_t* index) {
  uint8_t h[kHeaderSize];
  // An uncompressed BMP may give its image size as 0; the table size of 0 goes with having no
  // colour table.
  header(h, uint32_t(bmp_size24(hsize, vsize)), kHeaderSize, 24, 0, kPixelsPerMetre24, 0, hsize,
         vsize);
  bool ok = std::fwrite(h, 1, sizeof h, out) == sizeof h;

  std::vector<uint8_t> row(3 * size_t(hsize) + pad24(hsize), 0);
  for (int32_t y = vsize - 1; y >= 0 && ok; --y) {
    const int32_t* src = index + size_t(y) * size_t(hsize);
    uint8_t* dst = row.data();
    for (int32_t x = 0; x < hsize; ++x, dst += 3) {
      // Each index must lie within the three palette arrays, as it is used here without a range
      // check.
      int32_t k = src[x];
      dst[0] = palB[k];
      dst[1] = palG[k];
      dst[2] = palR[k];
    }
    ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  return ok;
}
