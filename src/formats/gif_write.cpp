// The GIF writer: one global colour table of the smallest size that holds
// the palette, every frame the whole screen, through giflib's encoder.
#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/gif_codec.h"

namespace {

struct Sink {
  FILE* file;
  bool failed = false;
  int error = 0;
};

int on_write(GifFileType* gif, const GifByteType* src, int n) {
  Sink* sink = static_cast<Sink*>(gif->UserData);
  if (sink->failed) return 0;
  if (std::fwrite(src, 1, size_t(n), sink->file) != size_t(n)) {
    sink->failed = true;
    sink->error = errno;
    return 0;
  }
  return n;
}

// The loop count, in the application extension every GIF animation reader knows.
bool put_loop(GifFileType* gif, int loop) {
  const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType count[] = {1, GifByteType(loop & 0xFF), GifByteType(loop >> 8 & 0xFF)};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof count, count) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool put_control(GifFileType* gif, const GifLayout& layout) {
  GraphicsControlBlock gcb{};
  // Every frame covers the whole screen, so what is left of the one before
  // shows only through transparent pixels: there it must not show, so a
  // frame with a transparent index is cleared to the background after it.
  gcb.DisposalMode = !layout.animated          ? DISPOSAL_UNSPECIFIED
                     : layout.transparent >= 0 ? DISPOSE_BACKGROUND
                                               : DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = layout.animated ? layout.delay : 0;
  gcb.TransparentColor = layout.transparent >= 0 ? layout.transparent : NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  const size_t len = EGifGCBToExtension(&gcb, ext);
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
}

} // namespace

int GifTableBits(int K) {
  int bits = 1;
  while ((1 << bits) < K) ++bits;
  return bits;
}

bool gif_write(FILE* f, const GifLayout& layout, const std::vector<const int32_t*>& frames,
               std::string* error) {
  Sink sink{f};
  int code = 0;
  GifFileType* gif = EGifOpen(&sink, on_write, &code);
  if (!gif) {
    *error = GifErrorString(code) ? GifErrorString(code) : "cannot start a GIF";
    return false;
  }
  const int bits = GifTableBits(layout.K);
  std::vector<GifColorType> colours(size_t(1) << bits, GifColorType{0, 0, 0});
  for (int k = 0; k < layout.K; ++k)
    colours[size_t(k)] = {layout.palR[k], layout.palG[k], layout.palB[k]};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  const bool extensions = layout.animated || layout.transparent >= 0;
  EGifSetGifVersion(gif, extensions);
  bool ok = map && EGifPutScreenDesc(gif, layout.hsize, layout.vsize, bits, 0, map) == GIF_OK;
  if (ok && layout.animated) ok = put_loop(gif, layout.loop);
  std::vector<GifPixelType> line(size_t(layout.hsize));
  for (const int32_t* index : frames) {
    if (!ok) break;
    if (extensions) ok = put_control(gif, layout);
    ok = ok && EGifPutImageDesc(gif, 0, 0, layout.hsize, layout.vsize, false, nullptr) == GIF_OK;
    for (int32_t y = 0; ok && y < layout.vsize; ++y) {
      const int32_t* row = index + size_t(y) * size_t(layout.hsize);
      for (int32_t x = 0; x < layout.hsize; ++x) line[size_t(x)] = GifPixelType(row[x]);
      ok = EGifPutLine(gif, line.data(), layout.hsize) == GIF_OK;
    }
  }
  if (map) GifFreeMapObject(map);
  const int failure = ok ? 0 : gif->Error;
  const bool closed = EGifCloseFile(gif, &code) == GIF_OK;
  if (ok && closed && !sink.failed) return true;
  if (sink.failed)
    *error = std::strerror(sink.error);
  else
    *error = GifErrorString(failure ? failure : code) ? GifErrorString(failure ? failure : code)
                                                      : "cannot write the GIF";
  return false;
}
