// Test image encoders on libpng and libjpeg.
#include "formats/encode.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// Write callback for libpng: the io pointer is the output vector that png_encode registers, and
// each block is appended to it.
void png_append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// Packs one row of samples as the file stores it.
Bytes pack_row(const PngPicture& s, int y) {
  const int ch = channels_of(s.color_type);
  const size_t count = size_t(s.width) * ch;
  // Rounds up to whole bytes: 5 samples of 2 bits are 10 bits, so (10 + 7) / 8 = 2. The zero fill
  // matters because the packed branch ORs into the row.
  Bytes row((count * s.bit_depth + 7) / 8, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = s.samples[size_t(y) * count + i];
    if (s.bit_depth == 16) {
      // PNG stores 16-bit samples high byte first.
      row[2 * i] = uint8_t(v >> 8);
      row[2 * i + 1] = uint8_t(v);
    } else if (s.bit_depth == 8) {
      row[i] = uint8_t(v);
    } else {
      const size_t bit = i * s.bit_depth;
      // Fills each byte from its high end: at depth 2, sample 1 starts at bit 2 and is shifted by
      // 8 - 2 - 2 = 4. Values must fit the depth, or they would spill into the sample before.
      row[bit / 8] |= uint8_t(v << (8 - s.bit_depth - bit % 8));
    }
  }
  return row;
}

} // namespace

Bytes png_encode(const PngPicture& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<Bytes> rows;
  for (int y = 0; y < s.height; ++y) rows.push_back(pack_row(s, y));
  std::vector<png_bytep> pointers;
  // These pointers refer to buffers owned by rows, which must stay alive and unchanged until the
  // image is written.
  for (Bytes& r : rows) pointers.push_back(r.data());
  std::vector<png_color> pal;
  // The bound drops an incomplete last triple instead of reading past the palette.
  for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
    pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
  png_color_16 key = {};
  // libpng reports errors by jumping back here. The vectors are built beforehand, so the jump does
  // not leave a scope whose destructors would be skipped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test image";
    return {};
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bit_depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
  if (!s.trns.empty()) {
    if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    } else {
      // Joins a big-endian pair, so bytes 1 and 44 give 300. A grey key needs one pair in trns,
      // the other colour types three.
      auto get = [&](size_t i) { return png_uint_16(s.trns[2 * i] << 8 | s.trns[2 * i + 1]); };
      if (s.color_type == PNG_COLOR_TYPE_GRAY)
        key.gray = get(0);
      else
        key.red = get(0), key.green = get(1), key.blue = get(2);
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  // Turns libpng's benign errors into warnings, so they do not abandon the picture through the
  // jump above.
  png_set_benign_errors(png, 1);
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// mgr must stay the first member: jpeg_fail gets a pointer to it and casts that back to the whole
// struct.
struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return, hence the jump.
void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

} // namespace

Bytes jpeg_encode(const JpegPicture& s) {
  jpeg_compress_struct cinfo;
  JpegFailure err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    ADD_FAILURE() << "libjpeg could not write the test image";
    return {};
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer libjpeg allocates and grows the memory itself; releasing it is left to this
  // function.
  jpeg_mem_dest(&cinfo, &buf, &len);
  cinfo.image_width = JDIMENSION(s.width);
  cinfo.image_height = JDIMENSION(s.height);
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
  // Needs in_color_space to be set already and resets the other parameters, so quality, colour
  // space and scan choices have to follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  if (s.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (s.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
  std::vector<jpeg_scan_info> script;
  for (const JpegScan& scan : s.scans) {
    jpeg_scan_info info = {};
    info.comps_in_scan = int(scan.components.size());
    for (size_t i = 0; i < scan.components.size(); ++i)
      info.component_index[i] = scan.components[i];
    info.Ss = scan.Ss, info.Se = scan.Se, info.Ah = scan.Ah, info.Al = scan.Al;
    script.push_back(info);
  }
  // Set after jpeg_simple_progression, so a script of its own replaces the standard one. cinfo
  // keeps just the pointer, so script must live until compression ends.
  if (!script.empty()) {
    cinfo.scan_info = script.data();
    cinfo.num_scans = int(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
  // row.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(&s.samples[size_t(cinfo.next_scanline) * s.width * s.components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // buf and len are final once jpeg_finish_compress has run; destroying cinfo does not free the
  // buffer.
  Bytes out(buf, buf + len);
  std::free(buf);
  return out;
}

std::vector<std::pair<size_t, std::string>> png_chunks(const Bytes& png) {
  std::vector<std::pair<size_t, std::string>> chunks;
  // Starts after the 8-byte signature and steps over length, type, data and CRC: a 13-byte IHDR at
  // 8 leads to 8 + 12 + 13 = 33. A length that points past the end stops the walk.
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t len =
        size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    chunks.push_back({at, std::string(png.begin() + at + 4, png.begin() + at + 8)});
    at += 12 + len;
  }
  return chunks;
}

Bytes png_chunk(const std::string& type, const Bytes& data) {
  Bytes c(12 + data.size(), 0);
  const uint32_t len = uint32_t(data.size());
  for (int i = 0; i < 4; ++i) c[i] = uint8_t(len >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) c[4 + i] = uint8_t(type[i]);
  for (size_t i = 0; i < data.size(); ++i) c[8 + i] = data[i];
  // The CRC covers type and data but not the length field, so it starts at byte 4.
  const uint32_t crc = uint32_t(crc32(0, c.data() + 4, uInt(4 + data.size())));
  for (int i = 0; i < 4; ++i) c[8 + data.size() + i] = uint8_t(crc >> (24 - 8 * i));
  return c;
}
