// The JPEG reader. Every libjpeg call runs inside one of the setjmp regions
// below, in functions that own no C++ object: an error jumps back to the
// region's start with nothing to destroy on the way. The buffers the
// decoding fills are allocated by the caller, outside every region.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// jerror.h needs jpeglib.h's configuration.
#include <jerror.h>

#include "formats/jpeg_codec.h"

namespace {

// A progressive file may split its data into many scans; real ones use at
// most a few dozen, and each scan costs a pass over the coefficients.
constexpr int kMostScans = 1000;
// Scans that hold next to no data (a run of empty blocks takes a few bits)
// still cost a pass each: the blocks all scans visit are bounded by this
// many passes over the whole image, plus so many blocks for every byte read
// and a floor for small images. The standard progressions make 6 to 12
// passes; a script of one scan a coefficient, 64.
constexpr uint64_t kFreePasses = 80;
constexpr uint64_t kBlocksPerByte = 16;
constexpr uint64_t kFreeBlocks = uint64_t(1) << 20;
// Room for markers (profiles, thumbnails) beyond what the pixels can need.
constexpr uint64_t kMarkerAllowance = uint64_t(32) << 20;
constexpr size_t kInputChunk = 16384;

struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  InputStream* in = nullptr;
  // The scans seen so far: the last one's number, the blocks all have
  // visited, and the components any has held.
  int scan = 0;
  uint64_t blocks_visited = 0, block_budget = 0;
  bool scanned[MAX_COMPONENTS] = {};
  char message[JMSG_LENGTH_MAX + 32] = "";
  uint8_t buffer[kInputChunk];
  // The rows.
  uint8_t* row = nullptr;
  uint8_t *R = nullptr, *G = nullptr, *B = nullptr;
};

JpegJob* job_of(j_common_ptr cinfo) { return static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void fail(JpegJob* job, const char* message) {
  std::snprintf(job->message, sizeof job->message, "%s", message);
  std::longjmp(job->jump, 1);
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  fail(job_of(cinfo), text);
}

// Warnings that the data is corrupt end the decoding: the pixels would be
// guessed. The others (unknown revision, trailing bytes) and traces are
// not printed.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL: on_error(cinfo);
    default: return;
  }
}

// Counts a scan once its header is read, before any of its data is decoded.
void note_scan(JpegJob* job, j_decompress_ptr d) {
  if (d->input_scan_number == job->scan) return;
  job->scan = d->input_scan_number;
  if (job->scan > kMostScans) fail(job, "more scans than any real image has");
  for (int i = 0; i < d->comps_in_scan; ++i) {
    const jpeg_component_info* c = d->cur_comp_info[i];
    if (c->component_index >= 0 && c->component_index < MAX_COMPONENTS)
      job->scanned[c->component_index] = true;
    job->blocks_visited += uint64_t(c->width_in_blocks) * c->height_in_blocks;
  }
  if (job->blocks_visited > job->block_budget + kBlocksPerByte * job->in->consumed)
    fail(job, "more scans than the data of an image of its size can need");
}

void on_progress(j_common_ptr cinfo) {
  note_scan(job_of(cinfo), reinterpret_cast<j_decompress_ptr>(cinfo));
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr cinfo) {
  JpegJob* job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  const size_t got = stream_read(*job->in, job->buffer, sizeof job->buffer);
  if (got == 0) {
    if (job->in->error) fail(job, std::strerror(job->in->error));
    if (job->in->over_limit) fail(job, "more data than an image of its size can need");
    fail(job, "the file ends early");
  }
  job->src.next_input_byte = job->buffer;
  job->src.bytes_in_buffer = got;
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long n) {
  JpegJob* job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  while (n > long(job->src.bytes_in_buffer)) {
    n -= long(job->src.bytes_in_buffer);
    fill_input(cinfo);
  }
  if (n > 0) {
    job->src.next_input_byte += n;
    job->src.bytes_in_buffer -= size_t(n);
  }
}

int read_header(JpegJob* job) {
  if (setjmp(job->jump)) return 0;
  jpeg_decompress_struct* cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->err);
  job->err.error_exit = on_error;
  job->err.emit_message = on_message;
  cinfo->client_data = job; // kept by jpeg_create_decompress, which may fail already
  jpeg_create_decompress(cinfo);
  job->src.init_source = init_source;
  job->src.fill_input_buffer = fill_input;
  job->src.skip_input_data = skip_input;
  job->src.resync_to_restart = jpeg_resync_to_restart;
  job->src.term_source = term_source;
  job->src.bytes_in_buffer = 0;
  job->src.next_input_byte = nullptr;
  cinfo->src = &job->src;
  job->progress.progress_monitor = on_progress;
  cinfo->progress = &job->progress;
  jpeg_read_header(cinfo, TRUE);
  return 1;
}

int read_rows(JpegJob* job) {
  if (setjmp(job->jump)) return 0;
  jpeg_decompress_struct* cinfo = &job->cinfo;
  cinfo->out_color_space = JCS_RGB;
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  cinfo->do_block_smoothing = TRUE;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c)
    blocks += uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
  job->block_budget = kFreePasses * blocks + kFreeBlocks;
  note_scan(job, cinfo);
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 3) fail(job, "unexpected output layout");
  // A file of several scans is read whole by now. One that ends before
  // every component has had a scan, or before every coefficient of a
  // progressive one is complete, is missing data that would be guessed.
  for (int c = 0; c < cinfo->num_components; ++c) {
    bool complete = c >= MAX_COMPONENTS || job->scanned[c];
    if (cinfo->progressive_mode && cinfo->coef_bits)
      for (int k = 0; k < DCTSIZE2; ++k) complete = complete && cinfo->coef_bits[c][k] == 0;
    if (!complete) fail(job, "the file ends before its last scan");
  }
  const size_t w = cinfo->output_width;
  while (cinfo->output_scanline < cinfo->output_height) {
    const size_t y = cinfo->output_scanline;
    JSAMPROW rows[1] = {job->row};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) fail(job, "the file ends early");
    const uint8_t* p = job->row;
    for (size_t x = 0; x < w; ++x, p += 3) {
      job->R[y * w + x] = p[0];
      job->G[y * w + x] = p[1];
      job->B[y * w + x] = p[2];
    }
  }
  // The rest of the file (up to the end-of-image marker) holds no pixels.
  return 1;
}

const char* colour_model(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_CMYK: return "CMYK";
    case JCS_YCCK: return "CMYK stored as YCCK";
    default: return "an unknown colour model";
  }
}

} // namespace

ReadResult jpeg_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out) {
  *out = DecodedImage{};
  auto job = std::make_unique<JpegJob>();
  job->in = &in;
  struct Cleanup {
    JpegJob* job;
    bool created = false;
    ~Cleanup() {
      if (created) jpeg_destroy_decompress(&job->cinfo);
    }
  } cleanup{job.get()};
  // jpeg_create_decompress runs inside read_header; destroying a struct it
  // has not set up is safe once it is zeroed.
  std::memset(&job->cinfo, 0, sizeof job->cinfo);
  cleanup.created = true;
  StreamBound bound(in);
  bound.allow(kMarkerAllowance);
  if (!read_header(job.get()))
    return {ReadStatus::invalid, std::string("bad JPEG: ") + job->message};

  jpeg_decompress_struct& cinfo = job->cinfo;
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
    return {ReadStatus::invalid, std::string("unsupported JPEG: ") + colour_model(space) +
                                     " (only greyscale and colour images are read)"};
  if (ReadResult size = check_dimensions(cinfo.image_width, cinfo.image_height, opts);
      size.status != ReadStatus::ok)
    return size;
  // Entropy-coded data of any real image stays well below four bytes per
  // sample.
  bound.allow(4 * uint64_t(cinfo.image_width) * cinfo.image_height *
                  uint64_t(cinfo.num_components) +
              kMarkerAllowance);

  const size_t n = size_t(cinfo.image_width) * cinfo.image_height;
  std::vector<uint8_t> row(size_t(cinfo.image_width) * 3);
  // Every scanline is written, so the planes are not cleared: a header
  // whose data never comes costs no memory beyond the rows decoded.
  out->R.resize(n);
  out->G.resize(n);
  out->B.resize(n);
  job->row = row.data();
  job->R = out->R.data();
  job->G = out->G.data();
  job->B = out->B.data();
  if (!read_rows(job.get())) {
    *out = DecodedImage{};
    return {ReadStatus::invalid, std::string("bad JPEG: ") + job->message};
  }
  out->hsize = int32_t(cinfo.image_width);
  out->vsize = int32_t(cinfo.image_height);
  return {};
}
