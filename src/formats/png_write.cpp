// The PNG writer. Every libpng call runs inside the setjmp region of
// write_png, which owns no C++ object; the row buffer and the compressed
// palette data are the caller's.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/parallel.h"
#include "formats/png_codec.h"
#include "formats/png_deflate.h"
#include "formats/png_job.h"

namespace {

struct WriteJob : PngJobState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The image.
  png_uint_32 width = 0, height = 0;
  bool indexed = false;
  int bit_depth = 8;
  png_color palette[256] = {};
  int palette_size = 0;
  const uint8_t *palR = nullptr, *palG = nullptr, *palB = nullptr;
  const int32_t* index = nullptr;
  uint8_t* row = nullptr;
  // The image data already compressed, when not null: libpng then frames it
  // and compresses nothing.
  const std::vector<uint8_t>* idat = nullptr;
  // Compression.
  int level = Z_BEST_COMPRESSION;
  int filters = PNG_FILTER_NONE;
  int strategy = Z_DEFAULT_STRATEGY;
};

// Compression settings, fixed so that the same image gives the same bytes.
// Measured on dithered photographs: palette images compress best unfiltered,
// and 3-10% smaller by deflate_optimal than by zlib's best level (which no
// setting of level, memory, strategy or filters moves by 0.5%); true-colour
// ones with few colours unfiltered too, with many colours adaptive filters
// and filtered matching win, so the RGB writer tries both: on bands of rows
// from all over a large image, or on the whole of a small one (and at the
// best compression).
constexpr int kMemLevel = 8; // smaller files than 9 on these images
// zlib's level for RGB at the normal compression: on the photograph at 1000
// colours 0.3% larger than level 9 by libpng, in half the time on one thread
// (level 5: 3% larger).
constexpr int kNormalRgbLevel = 6;
constexpr size_t kIdatChunk = size_t(1) << 20; // a reader can stream the data
struct Compression {
  int filters, strategy;
};
constexpr Compression kRgbCandidates[] = {{PNG_FILTER_NONE, Z_DEFAULT_STRATEGY},
                                          {PNG_ALL_FILTERS, Z_FILTERED}};
// The sample: the first kSampleBand rows of every kSampleStride, an eighth of
// the image, for images of more rows than kSampleAbove.
constexpr int32_t kSampleBand = 16, kSampleStride = 128, kSampleAbove = 512;

int write_png(WriteJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return 0;
  png_structp png = job->png;
  png_set_write_fn(png, static_cast<PngJobState*>(job), png_job_write, png_job_flush);
  png_set_compression_level(png, job->level);
  png_set_compression_mem_level(png, kMemLevel);
  png_set_compression_window_bits(png, 15);
  png_set_compression_strategy(png, job->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, job->filters);
  png_set_IHDR(png, job->info, job->width, job->height, job->bit_depth,
               job->indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (job->indexed) png_set_PLTE(png, job->info, job->palette, job->palette_size);
  png_write_info(png, job->info);
  if (job->idat) {
    const std::vector<uint8_t>& z = *job->idat;
    for (size_t at = 0; at < z.size(); at += kIdatChunk)
      png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), z.data() + at,
                      std::min(kIdatChunk, z.size() - at));
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return 1;
  }
  if (job->bit_depth < 8) png_set_packing(png);
  for (png_uint_32 y = 0; y < job->height; ++y) {
    const int32_t* src = job->index + size_t(y) * job->width;
    uint8_t* dst = job->row;
    for (png_uint_32 x = 0; x < job->width; ++x) {
      const int32_t k = src[x];
      if (job->indexed) {
        *dst++ = uint8_t(k);
      } else {
        *dst++ = job->palR[k];
        *dst++ = job->palG[k];
        *dst++ = job->palB[k];
      }
    }
    png_write_row(png, job->row);
  }
  png_write_end(png, nullptr);
  return 1;
}

bool write_image(WriteJob* job, const PngSink& sink, std::string* error) {
  job->sink = &sink;
  std::vector<uint8_t> row(size_t(job->width) * (job->indexed ? 1 : 3));
  job->row = row.data();
  job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngJobState*>(job),
                                     png_job_error, png_job_warning);
  if (job->png) job->info = png_create_info_struct(job->png);
  const bool ok = job->png && job->info && write_png(job);
  if (!ok) *error = job->png && job->info ? job->message : "out of memory";
  png_destroy_write_struct(&job->png, job->info ? &job->info : nullptr);
  return ok;
}

} // namespace

bool png_write_palette(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                       const uint8_t* palG, const uint8_t* palB, int32_t palette_size,
                       const int32_t* index, std::string* error, int threads,
                       PngCompression compression) {
  WriteJob job;
  job.width = png_uint_32(hsize);
  job.height = png_uint_32(vsize);
  job.indexed = true;
  job.palette_size = palette_size < 256 ? palette_size : 256;
  job.bit_depth = job.palette_size <= 2    ? 1
                  : job.palette_size <= 4  ? 2
                  : job.palette_size <= 16 ? 4
                                           : 8;
  for (int i = 0; i < job.palette_size; ++i) job.palette[i] = {palR[i], palG[i], palB[i]};
  job.index = index;
  std::vector<uint8_t> idat;
  try {
    // Rows of filter type 0 and the indices packed from the high bits down.
    const int depth = job.bit_depth, per_byte = 8 / depth;
    const size_t row_bytes = (size_t(hsize) * depth + 7) / 8;
    std::vector<uint8_t> raw(size_t(vsize) * (row_bytes + 1), 0);
    ParallelRanges(threads, vsize, 256, [&](int64_t from, int64_t to) {
      for (int64_t y = from; y < to; ++y) {
        uint8_t* dst = raw.data() + size_t(y) * (row_bytes + 1) + 1;
        const int32_t* src = index + size_t(y) * size_t(hsize);
        for (int32_t x = 0; x < hsize; ++x)
          dst[x / per_byte] |= uint8_t(src[x] << (8 - depth * (x % per_byte + 1)));
      }
    });
    idat = deflate_optimal(raw.data(), raw.size(), threads, compression);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  job.idat = &idat;
  return write_image(&job, out, error);
}

namespace {

struct Memory {
  std::vector<uint8_t> bytes;
  bool short_of_memory = false;
};

bool keep_bytes(void* user, const uint8_t* data, size_t size) {
  Memory* m = static_cast<Memory*>(user);
  try {
    m->bytes.insert(m->bytes.end(), data, data + size);
  } catch (const std::bad_alloc&) { // never through libpng's frames
    m->short_of_memory = true;
    return false;
  }
  return true;
}

// The file compressed with c into memory.
bool write_to_memory(WriteJob* job, const Compression& c, Memory* file, std::string* error) {
  PngSink sink;
  sink.write = keep_bytes;
  sink.user = file;
  job->filters = c.filters;
  job->strategy = c.strategy;
  if (write_image(job, sink, error)) return true;
  if (file->short_of_memory) *error = "out of memory";
  return false;
}

bool write_bytes(const PngSink& out, const std::vector<uint8_t>& bytes, std::string* error) {
  errno = 0;
  const bool ok = out.file ? std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size()
                           : out.write(out.user, bytes.data(), bytes.size());
  if (!ok) *error = out.file && errno ? std::strerror(errno) : "write failed";
  return ok;
}

} // namespace

namespace {

// The image data of an RGB image: each row its filter byte and its bytes,
// unfiltered or, with PNG_ALL_FILTERS, filtered by the type whose bytes
// (read as signed) sum to the least absolute value, the lowest type on a tie.
std::vector<uint8_t> rgb_rows(const WriteJob& job, int threads) {
  const size_t w = job.width, row = 3 * w;
  std::vector<uint8_t> raw(size_t(job.height) * (row + 1));
  const bool adaptive = job.filters != PNG_FILTER_NONE;
  ParallelRanges(threads, int64_t(job.height), 64, [&](int64_t from, int64_t to) {
    std::vector<uint8_t> prev(row, 0), cur(row), trial(row), best(row);
    auto expand = [&](int64_t y, uint8_t* dst) {
      const int32_t* src = job.index + size_t(y) * w;
      for (size_t x = 0; x < w; ++x) {
        dst[3 * x] = job.palR[src[x]];
        dst[3 * x + 1] = job.palG[src[x]];
        dst[3 * x + 2] = job.palB[src[x]];
      }
    };
    if (adaptive && from > 0) expand(from - 1, prev.data());
    for (int64_t y = from; y < to; ++y) {
      expand(y, cur.data());
      uint8_t* dst = raw.data() + size_t(y) * (row + 1);
      if (!adaptive) {
        dst[0] = 0;
        std::memcpy(dst + 1, cur.data(), row);
        continue;
      }
      uint64_t least = UINT64_MAX;
      for (int type = 0; type < 5; ++type) {
        uint64_t sum = 0;
        for (size_t i = 0; i < row; ++i) {
          const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
          int pred = 0;
          if (type == 1) pred = a;
          if (type == 2) pred = b;
          if (type == 3) pred = (a + b) / 2;
          if (type == 4) {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                      pc = std::abs(p - c);
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          }
          trial[i] = uint8_t(cur[i] - pred);
          sum += uint64_t(std::abs(int(int8_t(trial[i]))));
        }
        if (sum < least) least = sum, dst[0] = uint8_t(type), best.swap(trial);
      }
      std::memcpy(dst + 1, best.data(), row);
      prev.swap(cur);
    }
  });
  return raw;
}

} // namespace

bool png_write_rgb(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                   const uint8_t* palG, const uint8_t* palB, const int32_t* index,
                   std::string* error, PngCompression compression, int threads) {
  WriteJob job;
  job.width = png_uint_32(hsize);
  job.height = png_uint_32(vsize);
  job.palR = palR;
  job.palG = palG;
  job.palB = palB;
  job.index = index;
  if (compression == PngCompression::normal) job.level = kNormalRgbLevel;
  try {
    if (compression == PngCompression::best || vsize <= kSampleAbove) {
      // Both whole in memory, and the smaller written; the first on a tie.
      Memory files[2];
      for (int c = 0; c < 2; ++c)
        if (!write_to_memory(&job, kRgbCandidates[c], &files[c], error)) return false;
      return write_bytes(out, files[files[1].bytes.size() < files[0].bytes.size()].bytes, error);
    }
    std::vector<int32_t> sample;
    for (int32_t y = 0; y < vsize; y += kSampleStride)
      sample.insert(sample.end(), index + size_t(y) * size_t(hsize),
                    index + size_t(std::min(y + kSampleBand, vsize)) * size_t(hsize));
    WriteJob part = job;
    part.index = sample.data();
    part.height = png_uint_32(sample.size() / size_t(hsize));
    size_t sizes[2];
    for (int c = 0; c < 2; ++c) {
      part.filters = kRgbCandidates[c].filters;
      const std::vector<uint8_t> raw = rgb_rows(part, threads);
      sizes[c] =
          deflate_zlib(raw.data(), raw.size(), threads, job.level, kRgbCandidates[c].strategy)
              .size();
    }
    // The whole image filtered and compressed on the run's threads.
    const Compression& chosen = kRgbCandidates[sizes[1] < sizes[0]];
    job.filters = chosen.filters;
    const std::vector<uint8_t> raw = rgb_rows(job, threads);
    const std::vector<uint8_t> idat =
        deflate_zlib(raw.data(), raw.size(), threads, job.level, chosen.strategy);
    job.idat = &idat;
    return write_image(&job, out, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

bool png_sink_emit(const PngSink& out, const uint8_t* data, size_t size) {
  if (size == 0) return true;
  return out.file ? std::fwrite(data, 1, size, out.file) == size : out.write(out.user, data, size);
}

void png_job_error(png_structp png, png_const_charp message) {
  PngJobState* job = static_cast<PngJobState*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void png_job_warning(png_structp, png_const_charp) {}

void png_job_write(png_structp png, png_bytep data, size_t n) {
  const PngSink* sink = static_cast<PngJobState*>(png_get_io_ptr(png))->sink;
  if (!png_sink_emit(*sink, data, n))
    png_error(png, sink->file && errno ? std::strerror(errno) : "write failed");
}

void png_job_flush(png_structp) {}
