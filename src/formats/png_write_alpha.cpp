// The PNG writer of images with alpha. The palette form is the palette
// writer's file with a tRNS chunk put in before the image data, so both
// compress alike; the true-colour form is an 8-bit RGBA PNG.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "formats/png_codec.h"
#include "formats/png_job.h"

namespace {

bool append(void* user, const uint8_t* data, size_t size) {
  static_cast<std::vector<uint8_t>*>(user)->insert(static_cast<std::vector<uint8_t>*>(user)->end(),
                                                   data, data + size);
  return true;
}

// PNG stores its integers with the high byte first, so the value is put together byte by byte,
// whatever the machine's own order or the alignment of p: 00 00 03 00 gives 768.
uint32_t get32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put32be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The callbacks cast libpng's untyped pointer back to PngJobState, so it has to be converted to
// that base before it is handed over, both as the error pointer and as the write pointer.
struct RgbaJob : PngJobState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int32_t hsize = 0, vsize = 0;
  const uint8_t *palR = nullptr, *palG = nullptr, *palB = nullptr, *palA = nullptr;
  const int32_t* index = nullptr;
  uint8_t* row = nullptr;
};

// Every libpng call runs inside this setjmp region, which owns no C++ object.
int write_rgba(RgbaJob* job) {
  // An error raised by any libpng call below comes back here through png_job_error, which has
  // already stored the text in job->message.
  if (setjmp(png_jmpbuf(job->png))) return 0;
  png_structp png = job->png;
  png_set_write_fn(png, static_cast<PngJobState*>(job), png_job_write, png_job_flush);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  // libpng picks a filter for each row by itself; no second candidate is tried as in
  // png_write_rgb.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, job->info, png_uint_32(job->hsize), png_uint_32(job->vsize), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, job->info);
  // Each index becomes four bytes, so job->row must hold 4 * hsize bytes, and every index must lie
  // within the four colour arrays: nothing checks it here.
  for (int32_t y = 0; y < job->vsize; ++y) {
    const int32_t* src = job->index + size_t(y) * size_t(job->hsize);
    uint8_t* dst = job->row;
    for (int32_t x = 0; x < job->hsize; ++x) {
      const int32_t k = src[x];
      *dst++ = job->palR[k];
      *dst++ = job->palG[k];
      *dst++ = job->palB[k];
      *dst++ = job->palA[k];
    }
    png_write_row(png, job->row);
  }
  png_write_end(png, nullptr);
  return 1;
}

} // namespace

// The whole file is built in memory first, so out receives nothing unless the compression and the
// insertion of tRNS have succeeded.
bool png_write_palette_alpha(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                             const uint8_t* palG, const uint8_t* palB, const uint8_t* palA,
                             int32_t ncolors, const int32_t* index, std::string* error, int threads,
                             PngCompression compression) {
  std::vector<uint8_t> file;
  try {
    PngSink memory;
    memory.write = append;
    memory.user = &file;
    if (!png_write_palette(memory, hsize, vsize, palR, palG, palB, ncolors, index, error, threads,
                           compression))
      return false;
    // tRNS holds the entries up to the last one below 255; later ones are opaque.
    int ntrans = 0;
    // Alphas 0, 128, 255, 90, 255 give ntrans 4: the opaque third entry is stored too, since tRNS
    // has no gaps. With every entry opaque it stays 0 and no chunk is added.
    for (int i = 0; i < std::min(ncolors, 256); ++i)
      if (palA[i] != 255) ntrans = i + 1;
    // The chunks after the signature, until the first IDAT.
    size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 plus the
    // length. With four colours, at goes from 8 past IHDR (13 bytes of data) to 33 and past PLTE
    // (12 bytes) to 57, where IDAT starts.
    while (at + 8 <= file.size() && std::memcmp(&file[at + 4], "IDAT", 4) != 0)
      at += 12 + get32be(&file[at]);
    if (at + 8 > file.size()) {
      *error = "no image data written";
      return false;
    }
    // PNG wants tRNS after PLTE and before the first IDAT, and at is the start of the IDAT chunk's
    // length field.
    if (ntrans > 0) {
      std::vector<uint8_t> chunk(12 + size_t(ntrans));
      put32be(chunk.data(), uint32_t(ntrans));
      std::memcpy(&chunk[4], "tRNS", 4);
      std::memcpy(&chunk[8], palA, size_t(ntrans));
      // The CRC covers the type and the data but not the length, so it starts at byte 4 and spans
      // 4 + ntrans bytes.
      put32be(&chunk[8 + size_t(ntrans)],
              uint32_t(crc32(crc32(0, nullptr, 0), &chunk[4], uInt(4 + ntrans))));
      file.insert(file.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  if (!png_sink_emit(out, file.data(), file.size())) {
    *error = out.file && errno ? std::strerror(errno) : "write failed";
    return false;
  }
  return true;
}

// Rows go to out as libpng produces them, so after a failure out may already hold part of a file.
bool png_write_rgba(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                    const uint8_t* palG, const uint8_t* palB, const uint8_t* palA,
                    const int32_t* index, std::string* error) {
  RgbaJob job;
  job.sink = &out;
  job.hsize = hsize;
  job.vsize = vsize;
  job.palR = palR, job.palG = palG, job.palB = palB, job.palA = palA;
  job.index = index;
  std::vector<uint8_t> row;
  try {
    row.resize(size_t(hsize) * 4);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  job.row = row.data();
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngJobState*>(&job),
                                    png_job_error, png_job_warning);
  if (job.png) job.info = png_create_info_struct(job.png);
  const bool ok = job.png && job.info && write_rgba(&job);
  if (!ok) *error = job.png && job.info ? job.message : "out of memory";
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  return ok;
}

// Returns the old numbers of the colours in use: fully transparent ones first, then translucent,
// then opaque, ascending within each group. Opaque entries at the end keep tRNS short. Alphas 255,
// 0, 128, 255 with only colours 0 to 2 in use give 1, 2, 0, and so two tRNS entries instead of
// three. Every index must be in 0..ncolors-1.
std::vector<int32_t> png_alpha_order(const uint8_t* palA, int32_t ncolors, const int32_t* index,
                                     size_t n) {
  std::vector<uint8_t> used(size_t(ncolors), 0);
  for (size_t i = 0; i < n; ++i) used[size_t(index[i])] = 1;
  std::vector<int32_t> order;
  for (int group = 0; group < 3; ++group)
    for (int32_t k = 0; k < ncolors; ++k) {
      const int g = palA[k] == 0 ? 0 : palA[k] == 255 ? 2 : 1;
      if (used[size_t(k)] && g == group) order.push_back(k);
    }
  return order;
}

// Unused colours are dropped before the form is chosen, so 300 colours of which 200 are used still
// make a palette file. The pixels keep their exact colours and alphas either way.
bool png_write_alpha(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                     const uint8_t* palG, const uint8_t* palB, const uint8_t* palA, int32_t ncolors,
                     const int32_t* index, std::string* error, int threads,
                     PngCompression compression) {
  const size_t n = size_t(hsize) * size_t(vsize);
  const std::vector<int32_t> order = png_alpha_order(palA, ncolors, index, n);
  // The inverse of order: 1, 2, 0 out of four colours gives 2, 0, 1, -1. The -1 of a dropped
  // colour never reaches remapped, because order holds every colour that index refers to.
  std::vector<int32_t> newIndex(size_t(ncolors), -1);
  for (size_t j = 0; j < order.size(); ++j) newIndex[size_t(order[j])] = int32_t(j);
  const size_t m = order.size();
  std::vector<uint8_t> r(m), g(m), b(m), a(m);
  for (size_t j = 0; j < m; ++j) {
    const int32_t k = order[j];
    r[j] = palR[k], g[j] = palG[k], b[j] = palB[k], a[j] = palA[k];
  }
  std::vector<int32_t> remapped(n);
  for (size_t i = 0; i < n; ++i) remapped[i] = newIndex[size_t(index[i])];
  // A PNG palette has at most 256 entries; beyond that each pixel carries its own four bytes.
  if (m <= 256)
    return png_write_palette_alpha(out, hsize, vsize, r.data(), g.data(), b.data(), a.data(),
                                   int32_t(std::max<size_t>(m, 1)), remapped.data(), error, threads,
                                   compression);
  return png_write_rgba(out, hsize, vsize, r.data(), g.data(), b.data(), a.data(), remapped.data(),
                        error);
}
