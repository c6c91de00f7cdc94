// The BMP reader: palettized (1, 2, 4, 8 bits, uncompressed or RLE), 16- and
// 32-bit with bit fields, 24-bit; Windows and OS/2 headers; bottom-up or
// top-down rows.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "formats/bmp.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;     // OS/2 1.x: 16-bit sizes, 3-byte colours
constexpr uint32_t kOs2ShortHeaderSize = 16; // OS/2 2.x cut after the bit count
constexpr uint32_t kOs2HeaderSize = 64;      // OS/2 2.x in full
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kLongestHeaderRead = 124; // version 5; the rest of a longer one is skipped
constexpr uint32_t kMaskedHeaderSize = 52;   // the first header holding the colour masks
constexpr uint32_t kAlphaHeaderSize = 56;    // the first holding the alpha mask too
// On a stream of unknown length (a pipe) the headers and whatever lies
// before the pixels are read only this far: an endless stream is refused
// instead of being read for gigabytes to reach an offset a header claims.
constexpr uint64_t kStreamHeadBound = uint64_t(32) << 20;

enum : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6
};

uint16_t get16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

BmpResult refuse(std::string reason) { return {BmpStatus::invalid, std::move(reason)}; }

// Why a read came back short: the system, the read bound, or the end.
BmpResult short_read(const InputStream& in) {
  if (in.error) return {BmpStatus::cannot_open, std::strerror(in.error)};
  if (in.over_limit) return refuse("bad BMP: more compressed data than an image of its size needs");
  return {BmpStatus::short_file, {}};
}

// One colour channel of a 16- or 32-bit pixel.
struct Field {
  uint32_t mask = 0;
  int shift = 0, bits = 0; // bits 0: the channel is absent
};

// What the headers say, once every field is validated.
struct BmpHeader {
  int32_t hsize = 0, vsize = 0; // vsize always positive
  bool top_down = false;
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t data_offset = 0;
  uint64_t stride = 0;          // bytes per stored row, padding included
  Field field[4];               // R, G, B, A of 16- and 32-bit pixels
  uint32_t table_entries = 0;   // colour-table entries (palettized only)
  uint8_t palette[256][3] = {}; // R, G, B
};

bool make_field(uint32_t mask, int bits, Field* f) {
  f->mask = mask;
  if (mask == 0) return true;
  f->shift = std::countr_zero(mask);
  f->bits = std::popcount(mask);
  // One run of set bits, inside the pixel.
  return (mask >> f->shift) == (uint64_t(1) << f->bits) - 1 && f->shift + f->bits <= bits;
}

// Reads and validates everything before the pixel data; leaves in at the
// first byte of the pixels. pos counts the bytes read so far.
BmpResult read_header(InputStream& in, BmpHeader* hd, uint64_t* pos) {
  uint8_t h[kFileHeaderSize + kLongestHeaderRead + 16] = {};
  size_t got = stream_read(in, h, 18);
  *pos = got;
  if (got < 2 || h[0] != 'B' || h[1] != 'M') {
    if (got < 2 && in.error) return short_read(in);
    return refuse("not a BMP file (no \"BM\" signature)");
  }
  if (got < 18) return short_read(in);

  const uint32_t file_size = get32le(h + 2);
  // 6, 8: reserved, ignored
  const uint32_t data_offset = get32le(h + 10);
  const uint32_t info_size = get32le(h + 14);
  const bool core = info_size == kCoreHeaderSize;
  const bool os2 = info_size == kOs2ShortHeaderSize || info_size == kOs2HeaderSize;
  if (!core && !os2 && info_size < kInfoHeaderSize)
    return refuse("unsupported BMP: info header of " + std::to_string(info_size) +
                  " bytes (12, 16, and 40 or more are read)");
  if (in.length < 0 && info_size > kStreamHeadBound)
    return refuse("bad BMP: info header of " + std::to_string(info_size) +
                  " bytes, longer than a stream is read for");
  const uint32_t in_header = info_size < kLongestHeaderRead ? info_size : kLongestHeaderRead;
  if (stream_read(in, h + 18, in_header - 4) != in_header - 4) return short_read(in);
  if (info_size > in_header && !stream_skip(in, info_size - in_header)) return short_read(in);
  *pos = kFileHeaderSize + uint64_t(info_size);

  int64_t width, height;
  uint16_t planes, bits;
  uint32_t compression = kRgb, table_entries = 0;
  if (core) {
    width = get16le(h + 18);
    height = get16le(h + 20);
    planes = get16le(h + 22);
    bits = get16le(h + 24);
  } else {
    width = int32_t(get32le(h + 18));
    height = int32_t(get32le(h + 22));
    planes = get16le(h + 26);
    bits = get16le(h + 28);
    if (info_size >= 20) compression = get32le(h + 30);
    // 34..45: image data size and resolution, ignored
    if (info_size >= 36) table_entries = get32le(h + 46);
    // 50: important colours, ignored
  }

  if (!os2 && !core && (compression == kJpeg || compression == kPng))
    return refuse(std::string("unsupported BMP: a ") + (compression == kJpeg ? "JPEG" : "PNG") +
                  " image inside a BMP file");
  if (planes != 1)
    return refuse("bad BMP: " + std::to_string(planes) + " colour planes (must be 1)");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return refuse("unsupported BMP: " + std::to_string(bits) +
                  " bits per pixel (1, 2, 4, 8, 16, 24 and 32 are read)");
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  const bool known = compression == kRgb || (compression == kRle8 && bits == 8) ||
                     (compression == kRle4 && bits == 4) ||
                     (fields && !os2 && (bits == 16 || bits == 32));
  if (!known)
    return refuse("unsupported BMP: compression type " + std::to_string(compression) + " for " +
                  std::to_string(bits) + "-bit pixels");
  if (width <= 0) return refuse("bad BMP: width " + std::to_string(width) + " (must be positive)");
  if (height == 0) return refuse("bad BMP: height 0");
  const int64_t rows = height < 0 ? -height : height;
  if (width * rows > INT32_MAX)
    return refuse("image too large: " + std::to_string(width) + " x " + std::to_string(rows) +
                  " pixels");
  const bool rle = compression == kRle8 || compression == kRle4;
  if (rle && height < 0) return refuse("bad BMP: compressed rows cannot be stored top-down");

  // Masks: in headers of 52 bytes and more, else right after a 40-byte one.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (bits == 16 && !fields) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F; // 5-5-5
  } else if (bits == 32 && !fields) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF; // the fourth byte is unused
  } else if (fields) {
    const int count = compression == kAlphaBitFields ? 4 : 3;
    if (info_size < kMaskedHeaderSize) {
      if (stream_read(in, h + 54, 4 * count) != 4u * count) return short_read(in);
      *pos += 4 * count;
    }
    const int in_info = info_size >= kAlphaHeaderSize ? 4 : info_size >= kMaskedHeaderSize ? 3 : 0;
    for (int c = 0; c < (count > in_info ? count : in_info); ++c)
      masks[c] = get32le(h + 54 + 4 * c);
  }

  if (data_offset < *pos)
    return refuse("bad BMP: pixel data offset " + std::to_string(data_offset) +
                  " lies inside the headers");
  if (in.length >= 0 && data_offset > uint64_t(in.length))
    return refuse("bad BMP: pixel data offset " + std::to_string(data_offset) +
                  " lies beyond the end of the file");
  if (in.length < 0 && data_offset > kStreamHeadBound)
    return refuse("bad BMP: pixel data offset " + std::to_string(data_offset) +
                  " lies further into the stream than it is read for");
  for (int c = 0; c < 4; ++c)
    if (!make_field(masks[c], bits, &hd->field[c]))
      return refuse("bad BMP: colour mask " + std::to_string(masks[c]) +
                    " is not one run of bits within the pixel");

  hd->hsize = int32_t(width);
  hd->vsize = int32_t(rows);
  hd->top_down = height < 0;
  hd->bits = bits;
  hd->compression = compression;
  hd->data_offset = data_offset;
  hd->stride = (uint64_t(width) * bits + 31) / 32 * 4;
  if (in.length >= 0 && (uint64_t(in.length) < file_size ||
                         (!rle && uint64_t(in.length) - data_offset < uint64_t(rows) * hd->stride)))
    return {BmpStatus::short_file, {}};

  if (bits <= 8) {
    // The table holds what the header says, at most 2^bits entries, and
    // never more than fit before the pixels.
    const uint32_t entry = core ? 3 : 4, most = 1u << bits;
    uint64_t n = table_entries == 0 || table_entries > most ? most : table_entries;
    if (n > (data_offset - *pos) / entry) n = (data_offset - *pos) / entry;
    if (n == 0) return refuse("bad BMP: no room for a colour table before the pixels");
    uint8_t table[256 * 4];
    if (stream_read(in, table, n * entry) != n * entry) return short_read(in);
    *pos += n * entry;
    for (uint64_t i = 0; i < n; ++i) {
      hd->palette[i][0] = table[entry * i + 2];
      hd->palette[i][1] = table[entry * i + 1];
      hd->palette[i][2] = table[entry * i];
    }
    hd->table_entries = uint32_t(n);
  }
  return {};
}

struct RowSink {
  const BmpHeader* hd;
  const ReadOptions* opts;
  BmpImage* out;
  BmpResult* res;
  bool bad_index = false;
};

void put_index(RowSink& s, size_t at, uint32_t idx) {
  if (idx >= s.hd->table_entries) {
    s.bad_index = true;
    return;
  }
  s.out->R[at] = s.hd->palette[idx][0];
  s.out->G[at] = s.hd->palette[idx][1];
  s.out->B[at] = s.hd->palette[idx][2];
}

uint8_t channel(const Field& f, uint32_t v) {
  return f.bits ? scale_to_8((v & f.mask) >> f.shift, f.bits) : 0;
}

// Unpacks one stored row into image row y.
void unpack_row(RowSink& s, const uint8_t* src, size_t y) {
  const BmpHeader& hd = *s.hd;
  const size_t w = size_t(hd.hsize), at = y * w;
  uint8_t* r = &s.out->R[at];
  uint8_t* g = &s.out->G[at];
  uint8_t* b = &s.out->B[at];
  switch (hd.bits) {
    case 24: {
      // The planes and the stored row never overlap: said so, the loop
      // need not reload the row after every store.
      uint8_t* __restrict rr = r;
      uint8_t* __restrict gg = g;
      uint8_t* __restrict bb = b;
      const uint8_t* __restrict in = src;
      for (size_t x = 0; x < w; ++x) {
        bb[x] = in[3 * x];
        gg[x] = in[3 * x + 1];
        rr[x] = in[3 * x + 2];
      }
      return;
    }
    case 16:
    case 32: {
      const size_t step = hd.bits / 8;
      const uint8_t* bg = s.opts->background;
      for (size_t x = 0; x < w; ++x, src += step) {
        const uint32_t v = step == 2 ? get16le(src) : get32le(src);
        r[x] = channel(hd.field[0], v);
        g[x] = channel(hd.field[1], v);
        b[x] = channel(hd.field[2], v);
        if (!hd.field[3].bits) continue;
        const uint8_t a = channel(hd.field[3], v);
        note_alpha(a, s.res);
        if (!s.out->A.empty()) {
          s.out->A[at + x] = a;
          continue;
        }
        r[x] = composite(r[x], a, bg[0]);
        g[x] = composite(g[x], a, bg[1]);
        b[x] = composite(b[x], a, bg[2]);
      }
      return;
    }
    default: {
      const unsigned bits = hd.bits, mask = (1u << bits) - 1;
      for (size_t x = 0; x < w; ++x) {
        const size_t bit = x * bits;
        put_index(s, at + x, (src[bit / 8] >> (8 - bits - bit % 8)) & mask);
      }
    }
  }
}

// Stored bytes read at once when 24-bit rows are unpacked on several
// threads: the rows of a batch are independent.
constexpr size_t kBatchBytes = size_t(4) << 20;
// Stored bytes read at once when rows are unpacked in order.
constexpr size_t kSequentialBatchBytes = size_t(1) << 20;
// Stored bytes a part of the rows of a regular file reads at once: its
// buffer stays in the cache of the thread.
constexpr size_t kPartBatchBytes = size_t(256) << 10;
// Rows a part when the rows of a batch are shared out.
constexpr int64_t kRowsAPart = 16;

// 24-bit rows of a regular file, each part read at its own offset by the
// thread that unpacks it, so that no thread waits for another's reads. The
// unpacking is the first to write the planes: a part writes a megabyte of
// each, reading its stored rows a batch at a time.
BmpResult read_rows_at(InputStream& in, RowSink& s, int64_t base) {
  const BmpHeader& hd = *s.hd;
  const size_t rows = size_t(hd.vsize);
  const size_t rows_a_part = size_t(std::max<int64_t>(1, FirstTouchGrain(hd.hsize)));
  const size_t batch = std::max<size_t>(1, kPartBatchBytes / hd.stride);
  std::atomic<bool> failed{false};
  std::atomic<int> error{0};
  ShareRows(s.opts->share, int64_t(rows), int64_t(rows_a_part), [&](int64_t from, int64_t to) {
    BytePlane data(std::min(size_t(to - from), batch) * hd.stride);
    for (int64_t k0 = from; k0 < to; k0 += int64_t(batch)) {
      if (failed.load(std::memory_order_relaxed)) return;
      const int64_t k1 = std::min(to, k0 + int64_t(batch));
      const size_t bytes = size_t(k1 - k0) * hd.stride;
      int err = 0;
      if (stream_read_at(in, base + k0 * int64_t(hd.stride), data.data(), bytes, &err) != bytes) {
        if (err) error = err;
        failed = true;
        return;
      }
      for (int64_t k = k0; k < k1; ++k)
        unpack_row(s, data.data() + size_t(k - k0) * hd.stride,
                   hd.top_down ? size_t(k) : rows - 1 - size_t(k));
    }
  });
  if (failed) {
    in.error = error;
    return short_read(in);
  }
  if (!stream_moved_past(in, base, uint64_t(rows) * hd.stride)) return short_read(in);
  return {};
}

BmpResult read_rows(InputStream& in, RowSink& s) {
  const BmpHeader& hd = *s.hd;
  const size_t rows = size_t(hd.vsize);
  auto image_row = [&](size_t k) { return hd.top_down ? k : rows - 1 - k; };
  if (hd.bits == 24 && s.opts->share) {
    if (const int64_t base = stream_offset_for(in, uint64_t(rows) * hd.stride); base >= 0)
      return read_rows_at(in, s, base);
    // 24-bit rows write nothing but their own pixels. While a batch is
    // unpacked, the first thread to start on it reads the next batch into
    // the other buffer.
    const size_t batch = std::max<size_t>(1, kBatchBytes / hd.stride);
    std::vector<uint8_t> rowsRead[2];
    for (std::vector<uint8_t>& b : rowsRead) b.resize(std::min(batch, rows) * hd.stride);
    auto bytes_of = [&](size_t k0) {
      return k0 < rows ? std::min(batch, rows - k0) * hd.stride : 0;
    };
    if (stream_read(in, rowsRead[0].data(), bytes_of(0)) != bytes_of(0)) return short_read(in);
    for (size_t k0 = 0, cur = 0; k0 < rows; k0 += batch, cur = 1 - cur) {
      const size_t count = std::min(batch, rows - k0), next = bytes_of(k0 + batch);
      const uint8_t* data = rowsRead[cur].data();
      std::atomic<bool> claimed{false};
      size_t got = 0;
      ShareRows(s.opts->share, int64_t(count), kRowsAPart, [&](int64_t from, int64_t to) {
        if (next > 0 && !claimed.exchange(true))
          got = stream_read(in, rowsRead[1 - cur].data(), next);
        for (int64_t j = from; j < to; ++j)
          unpack_row(s, data + size_t(j) * hd.stride, image_row(k0 + size_t(j)));
      });
      if (got != next) return short_read(in);
    }
    return {};
  }
  // Batches of rows, each in one read: a row at a time, a small image's
  // reads cost more than its unpacking. (A short read fails the image
  // whatever was unpacked.)
  const size_t batch = std::max<size_t>(1, kSequentialBatchBytes / hd.stride);
  std::vector<uint8_t> rowsRead(std::min(batch, rows) * hd.stride);
  for (size_t k0 = 0; k0 < rows; k0 += batch) {
    const size_t count = std::min(batch, rows - k0);
    if (stream_read(in, rowsRead.data(), count * hd.stride) != count * hd.stride)
      return short_read(in);
    for (size_t j = 0; j < count; ++j)
      unpack_row(s, rowsRead.data() + j * hd.stride, image_row(k0 + j));
  }
  return {};
}

// Run-length decoding (RLE8, RLE4). Pixels the codes skip keep colour 0.
BmpResult read_rle(InputStream& in, RowSink& s) {
  const BmpHeader& hd = *s.hd;
  const uint64_t w = uint64_t(hd.hsize), rows = uint64_t(hd.vsize);
  for (size_t i = 0; i < w * rows; ++i) put_index(s, i, 0);
  // The longest sensible coding: a 4-byte delta per pixel, an end of line per row.
  const uint64_t saved_limit = in.limit;
  in.limit = in.consumed + 4 * w * rows + 4 * rows + 1024;
  const bool four = hd.compression == kRle4;
  uint64_t x = 0, k = 0; // k: stored row, 0 at the bottom
  auto put = [&](uint32_t idx) {
    if (x < w) put_index(s, size_t((rows - 1 - k) * w + x), idx);
    ++x;
  };
  BmpResult res;
  uint8_t code[2], data[256];
  while (k < rows) {
    if (stream_read(in, code, 2) != 2) {
      res = short_read(in);
      break;
    }
    if (code[0] > 0) { // a run of code[0] pixels
      for (unsigned i = 0; i < code[0]; ++i)
        put(four ? (i % 2 ? code[1] & 15 : code[1] >> 4) : code[1]);
    } else if (code[1] == 0) { // end of line
      x = 0;
      ++k;
    } else if (code[1] == 1) { // end of bitmap
      break;
    } else if (code[1] == 2) { // delta: right and up
      if (stream_read(in, data, 2) != 2) {
        res = short_read(in);
        break;
      }
      x += data[0];
      k += data[1];
    } else { // code[1] literal pixels, padded to an even byte count
      const unsigned n = code[1], bytes = four ? (n + 1) / 2 : n;
      if (stream_read(in, data, bytes + bytes % 2) != bytes + bytes % 2) {
        res = short_read(in);
        break;
      }
      for (unsigned i = 0; i < n; ++i)
        put(four ? (i % 2 ? data[i / 2] & 15 : data[i / 2] >> 4) : data[i]);
    }
  }
  in.limit = saved_limit;
  return res;
}

} // namespace

BmpResult bmp_decode(InputStream& in, const ReadOptions& opts, BmpImage* out) {
  *out = BmpImage{};
  auto hd = std::make_unique<BmpHeader>();
  uint64_t pos = 0;
  BmpResult res = read_header(in, hd.get(), &pos);
  if (res.status != BmpStatus::ok) return res;
  if (BmpResult size = check_dimensions(uint64_t(hd->hsize), uint64_t(hd->vsize), opts);
      size.status != BmpStatus::ok)
    return size;
  if (!stream_skip(in, hd->data_offset - pos)) return short_read(in);

  const size_t n = size_t(hd->hsize) * size_t(hd->vsize);
  // Every path below writes every pixel (run-length codes start by filling
  // the image with colour 0), so the planes are not cleared first: their
  // pages then come on the threads that unpack the rows.
  out->R.resize(n);
  out->G.resize(n);
  out->B.resize(n);
  if (opts.keep_alpha && hd->field[3].bits && (hd->bits == 16 || hd->bits == 32)) out->A.resize(n);
  RowSink sink{hd.get(), &opts, out, &res};
  const bool rle = hd->compression == kRle8 || hd->compression == kRle4;
  BmpResult read = rle ? read_rle(in, sink) : read_rows(in, sink);
  if (read.status == BmpStatus::ok && sink.bad_index)
    read = refuse("bad BMP: a pixel refers to a colour beyond the " +
                  std::to_string(hd->table_entries) + "-entry colour table");
  if (read.status != BmpStatus::ok) {
    *out = BmpImage{};
    return read;
  }
  out->hsize = hd->hsize;
  out->vsize = hd->vsize;
  if (!res.transparent && !res.translucent) out->A = BytePlane{};
  return res;
}

BmpResult bmp_parse(const uint8_t* data, size_t size, BmpImage* out) {
  InputStream in = stream_from_memory(data, size);
  return bmp_decode(in, ReadOptions{}, out);
}

BmpResult bmp_read(const char* path, BmpImage* out) {
  *out = BmpImage{};
  FilePtr f = open_input_file(path);
  if (!f) return {BmpStatus::cannot_open, std::strerror(errno)};
  InputStream in = stream_from_file(f.get());
  return bmp_decode(in, ReadOptions{}, out);
}
