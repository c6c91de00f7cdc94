// The GIF reader: the first frame only, through giflib's record interface,
// so that the frames after it are never decoded nor held.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/gif_codec.h"

namespace {

// Feeds giflib from an InputStream and turns what it parses into byte planes or a colour list.
// open_gif hands the stream to giflib, which calls back here for its bytes, and to_first_frame
// then walks the records up to the first image descriptor. Only after that are the frame's
// rectangle and own colour table filled in, so both public functions call the two in this order.
// gif_decode goes on to read the frame's lines, while gif_palette stops at the tables. The handle
// closes the decoder on every way out.
int on_read(GifFileType* gif, GifByteType* dst, int n) {
  InputStream* in = static_cast<InputStream*>(gif->UserData);
  return int(stream_read(*in, dst, size_t(n)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string gif_error(int code) {
  // GifErrorString gives null for a code it does not know, hence the fallback text.
  const char* text = GifErrorString(code);
  return std::string("bad GIF: ") + (text ? text : "damaged file");
}

// Reads records up to the first frame's descriptor; the transparent index
// of its graphic control extension, if any, goes to *transparent.
bool to_first_frame(GifFileType* gif, int* transparent, std::string* error) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      return true;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      *error = "bad GIF: no frame";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      // block[0] is the length of the data after it, and a graphic control needs 4 bytes. A later
      // control before the frame replaces the index of an earlier one, also with none.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
          *transparent = gcb.TransparentColor;
      }
      while (block) // the extension's further blocks, skipped
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          *error = gif_error(gif->Error);
          return false;
        }
    }
  }
  *error = gif_error(gif->Error);
  return false;
}

GifHandle open_gif(InputStream& in, std::string* error) {
  int code = 0;
  // giflib keeps the address of in as its UserData, so the stream must outlive the handle.
  GifHandle gif(DGifOpen(&in, on_read, &code));
  if (!gif) *error = gif_error(code);
  return gif;
}

} // namespace

ReadResult gif_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out) {
  std::string error;
  GifHandle gif = open_gif(in, &error);
  // A failed read of the stream is told apart from bad data by in.error.
  if (!gif) return {in.error ? ReadStatus::cannot_open : ReadStatus::invalid, error};
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0) return {ReadStatus::invalid, "bad GIF: an empty screen"};
  // Comes before the planes are sized, so a refused image costs no pixel memory.
  ReadResult res = check_dimensions(uint64_t(w), uint64_t(h), opts);
  if (res.status != ReadStatus::ok) return res;
  int transparent = NO_TRANSPARENT_COLOR;
  if (!to_first_frame(gif.get(), &transparent, &error)) return {ReadStatus::invalid, error};
  const GifImageDesc& d = gif->Image;
  // The frame's own table wins over the global one for its pixels; gif_palette prefers them the
  // other way round.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) return {ReadStatus::invalid, "bad GIF: no colour table"};
  // Keeps every row + x below within the planes, which have w * h entries.
  if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > w ||
      d.Top + d.Height > h)
    return {ReadStatus::invalid, "bad GIF: the first frame lies outside the screen"};

  const size_t n = size_t(w) * size_t(h);
  out->hsize = w;
  out->vsize = h;
  out->R.assign(n, opts.background[0]);
  out->G.assign(n, opts.background[1]);
  out->B.assign(n, opts.background[2]);
  // With alpha kept, the screen around a smaller frame and the pixels of the
  // transparent index have alpha 0; the latter keep their table colour.
  const bool partial = d.Width != w || d.Height != h;
  const bool alpha = opts.keep_alpha && (partial || transparent != NO_TRANSPARENT_COLOR);
  // A smaller frame starts from alpha 0 so that the screen around it stays transparent; the loop
  // sets alpha for each pixel inside the frame.
  if (alpha) out->A.assign(n, partial ? 0 : 255);
  if (partial) res.transparent = true;

  std::vector<GifPixelType> line(size_t(d.Width));
  // Interlaced frames store rows in four passes.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  // For an interlaced frame of 10 rows the passes deliver rows 0 and 8, then 4, then 2 and 6, then
  // 1, 3, 5, 7 and 9.
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
    for (int y = start; y < d.Height; y += step) {
      if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
        *out = DecodedImage{}; // a refusal hands out no planes
        return {in.error ? ReadStatus::cannot_open : ReadStatus::invalid, gif_error(gif->Error)};
      }
      const size_t row = size_t(d.Top + y) * size_t(w) + size_t(d.Left);
      for (int x = 0; x < d.Width; ++x) {
        const int v = line[size_t(x)];
        // Skipping the pixel leaves the background the planes were filled with.
        // NO_TRANSPARENT_COLOR is negative, so without a transparent index no pixel matches.
        if (v == transparent && !alpha) {
          res.transparent = true;
          continue;
        }
        // An index beyond the table is black, as decoders commonly show it.
        const GifColorType c = v < map->ColorCount ? map->Colors[v] : GifColorType{0, 0, 0};
        out->R[row + size_t(x)] = c.Red;
        out->G[row + size_t(x)] = c.Green;
        out->B[row + size_t(x)] = c.Blue;
        if (alpha) {
          out->A[row + size_t(x)] = v == transparent ? 0 : 255;
          if (v == transparent) res.transparent = true;
        }
      }
    }
  }
  // Reached when a full-screen frame names a transparent index that none of its pixels uses.
  if (alpha && !res.transparent) out->A = BytePlane{}; // opaque after all
  return res;
}

bool gif_palette(const uint8_t* data, size_t size, std::vector<uint8_t>* rgb, int* transparent,
                 std::string* error) {
  InputStream in = stream_from_memory(data, size);
  GifHandle gif = open_gif(in, error);
  if (!gif) return false;
  int index = NO_TRANSPARENT_COLOR;
  if (!to_first_frame(gif.get(), &index, error)) return false;
  // Both tables are known once the descriptor is read, so no pixel has to be decoded.
  const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : gif->Image.ColorMap;
  if (!map) {
    *error = "bad GIF: no colour table";
    return false;
  }
  // The outputs are touched only from here on, so a failure leaves the caller's rgb and
  // transparent as they were.
  rgb->clear();
  for (int i = 0; i < map->ColorCount; ++i) {
    rgb->push_back(map->Colors[i].Red);
    rgb->push_back(map->Colors[i].Green);
    rgb->push_back(map->Colors[i].Blue);
  }
  *transparent = index >= 0 && index < map->ColorCount ? index : -1;
  return true;
}
