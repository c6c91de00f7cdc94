// The PNG reader. Every libpng call runs inside one of the setjmp regions
// below, in functions that own no C++ object: a libpng error jumps back to
// the region's start with nothing to destroy on the way. The buffers the
// decoding fills are allocated by the caller, outside every region.
#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/png_codec.h"

namespace {

// Ancillary chunks libpng would otherwise parse (and, for the compressed
// ones, inflate): none changes the pixels this program decodes.
const png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0cICP\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
    "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
// Room for ancillary chunks beyond what the pixels can need.
constexpr uint64_t kChunkAllowance = uint64_t(32) << 20;

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  InputStream* in = nullptr;
  char message[256] = "";
  // From the header.
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  bool trns = false;
  // The rows: after the transforms, 3 or 4 channels of 1 or 2 bytes.
  int channels = 0, sample_bytes = 0;
  // Palette images come as one index a byte and are expanded here: libpng
  // would expand an index beyond the palette to black without a word.
  png_colorp palette = nullptr;
  int entries = 0;
  png_bytep trans = nullptr; // alpha of the first num_trans entries
  int num_trans = 0;
  bool bad_index = false;
  uint8_t* row = nullptr;
  uint8_t *R = nullptr, *G = nullptr, *B = nullptr;
  uint8_t* A = nullptr; // alpha kept here when not null, else composited
  const uint8_t* background = nullptr;
  bool transparent = false, translucent = false;
};

void on_error(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings concern chunks this reader ignores or repairs libpng makes
// without changing the pixels; they are not printed.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep dst, size_t n) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (stream_read(*job->in, dst, n) == n) return;
  png_error(png, job->in->error        ? std::strerror(job->in->error)
                 : job->in->over_limit ? "more data than an image of its size can need"
                                       : "the file ends early");
}

int read_header(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return 0;
  png_set_read_fn(job->png, job, on_read);
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              int(sizeof kIgnoredChunks / 5));
  png_set_user_limits(job->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Mutated inputs get past the checksums, on to the decoding.
  png_set_crc_action(job->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(job->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bit_depth, &job->color_type,
               &job->interlace, nullptr, nullptr);
  job->trns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  return 1;
}

uint8_t sample(const PngJob* job, const uint8_t* p) {
  if (job->sample_bytes == 1) return *p;
  const unsigned v = unsigned(p[0]) << 8 | p[1];
  return uint8_t((v * 255 + 32767) / 65535);
}

// Pixel i of a decoded row goes to (x0 + i*dx, y) of the planes.
void scatter(PngJob* job, size_t y, size_t x0, size_t dx, size_t count) {
  const int step = job->palette ? 1 : job->channels * job->sample_bytes;
  const uint8_t* p = job->row;
  for (size_t i = 0; i < count; ++i, p += step) {
    const size_t at = y * job->width + x0 + i * dx;
    uint8_t r, g, b, a = 255;
    if (job->palette) {
      const int idx = *p;
      if (idx >= job->entries) {
        job->bad_index = true;
        continue;
      }
      r = job->palette[idx].red, g = job->palette[idx].green, b = job->palette[idx].blue;
      if (idx < job->num_trans) a = job->trans[idx];
    } else {
      r = sample(job, p), g = sample(job, p + job->sample_bytes),
      b = sample(job, p + 2 * job->sample_bytes);
      if (job->channels == 4) a = sample(job, p + 3 * job->sample_bytes);
    }
    if (job->channels == 4) {
      if (a == 0)
        job->transparent = true;
      else if (a != 255)
        job->translucent = true;
      if (job->A) {
        job->A[at] = a;
      } else {
        r = composite(r, a, job->background[0]);
        g = composite(g, a, job->background[1]);
        b = composite(b, a, job->background[2]);
      }
    }
    job->R[at] = r;
    job->G[at] = g;
    job->B[at] = b;
  }
}

int read_rows(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return 0;
  png_structp png = job->png;
  if (job->color_type == PNG_COLOR_TYPE_PALETTE) {
    if (!png_get_PLTE(png, job->info, &job->palette, &job->entries) || !job->palette)
      png_error(png, "no palette");
    if (job->trns) png_get_tRNS(png, job->info, &job->trans, &job->num_trans, nullptr);
    if (!job->trans) job->num_trans = 0;
    png_set_packing(png);
  } else {
    if (job->color_type == PNG_COLOR_TYPE_GRAY && job->bit_depth < 8)
      png_set_expand_gray_1_2_4_to_8(png);
    if (job->trns) png_set_tRNS_to_alpha(png);
    if (!(job->color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  }
  // Without interlace handling each pass comes as its own small image,
  // which goes straight to its places in the planes.
  png_read_update_info(png, job->info);
  const size_t pixel_bytes = job->palette ? 1 : size_t(job->channels) * job->sample_bytes;
  if (png_get_rowbytes(png, job->info) != size_t(job->width) * pixel_bytes)
    png_error(png, "unexpected row layout");
  const int passes = job->interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 cols = passes == 1 ? job->width : PNG_PASS_COLS(job->width, pass);
    const png_uint_32 rows = passes == 1 ? job->height : PNG_PASS_ROWS(job->height, pass);
    if (cols == 0 || rows == 0) continue; // libpng skips empty passes too
    for (png_uint_32 j = 0; j < rows; ++j) {
      png_read_row(png, job->row, nullptr);
      if (passes == 1)
        scatter(job, j, 0, 1, cols);
      else
        scatter(job, PNG_ROW_FROM_PASS_ROW(j, pass), PNG_PASS_START_COL(pass),
                size_t(1) << PNG_PASS_COL_SHIFT(pass), cols);
    }
  }
  if (job->bad_index) png_error(png, "a pixel refers to a colour beyond the palette");
  return 1;
}

ReadResult refuse(const char* what, const char* why) {
  return {ReadStatus::invalid, std::string(what) + why};
}

} // namespace

ReadResult png_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out) {
  *out = DecodedImage{};
  PngJob job;
  job.in = &in;
  job.background = opts.background;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!job.png) return refuse("bad PNG: ", "the decoder could not start");
  job.info = png_create_info_struct(job.png);
  struct Cleanup {
    PngJob* job;
    ~Cleanup() { png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, nullptr); }
  } cleanup{&job};
  if (!job.info) return refuse("bad PNG: ", "the decoder could not start");
  StreamBound bound(in);
  bound.allow(kChunkAllowance);
  if (!read_header(&job)) return refuse("bad PNG: ", job.message);

  if (ReadResult size = check_dimensions(job.width, job.height, opts);
      size.status != ReadStatus::ok)
    return size;
  job.channels = (job.color_type & PNG_COLOR_MASK_ALPHA) || job.trns ? 4 : 3;
  job.sample_bytes = job.bit_depth == 16 ? 2 : 1;
  // What the compressed stream can hold: every filtered row (interlaced
  // passes add at most as much again), stored blocks, chunk framing.
  const int source_channels = job.color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                              : job.color_type == PNG_COLOR_TYPE_RGB        ? 3
                              : job.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                            : 1;
  const uint64_t raw =
      uint64_t(job.height) * ((uint64_t(job.width) * source_channels * job.bit_depth + 7) / 8 + 1);
  bound.allow(4 * raw + kChunkAllowance);

  const size_t n = size_t(job.width) * job.height;
  std::vector<uint8_t> row(size_t(job.width) * job.channels * job.sample_bytes);
  // Every pixel is written (the seven interlace passes cover them all), so
  // the planes are not cleared: a header whose data never comes costs no
  // memory beyond the rows decoded.
  out->R.resize(n);
  out->G.resize(n);
  out->B.resize(n);
  job.row = row.data();
  job.R = out->R.data();
  job.G = out->G.data();
  job.B = out->B.data();
  if (opts.keep_alpha && job.channels == 4) {
    out->A.resize(n); // written with every pixel, as the planes are
    job.A = out->A.data();
  }
  if (!read_rows(&job)) {
    *out = DecodedImage{};
    return refuse("bad PNG: ", job.message);
  }
  out->hsize = int32_t(job.width);
  out->vsize = int32_t(job.height);
  if (!job.transparent && !job.translucent) out->A = BytePlane{};
  ReadResult res;
  res.transparent = job.transparent;
  res.translucent = job.translucent;
  return res;
}
