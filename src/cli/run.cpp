// One conversion from the command line to the output file.
#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/colour_search.h"
#include "cli/command_line.h"
#include "cli/heap_tuning.h"
#include "cli/output_file.h"
#include "cli/palette_run.h"
#include "cli/report.h"
#include "cli/run_console.h"
#include "common/late_release.h"
#include "common/pages.h"
#include "common/parallel.h"
#include "common/quote.h"
#include "core/control_data.h"
#include "core/number_text.h"
#include "core/quantize_image.h"
#include "formats/bmp.h"
#include "formats/gif_codec.h"
#include "formats/png_codec.h"
#include "formats/read.h"

namespace {

// The parts of a decoding or an encoding shared out among `threads` threads
// (none: in order), each part a range of its own: the decoder or encoder
// knows how many rows make a part worth a thread.
RowSharing RowsOnThreads(int threads) {
  if (threads <= 1) return {};
  return [threads](int64_t count, const std::function<void(int64_t, int64_t)>& body) {
    ParallelRanges(threads, count, 1, body);
  };
}

// Where the image goes and in which format: a name ending in .png (any
// case) is a PNG of exactly that name, one ending in .gif a GIF, any other
// gets .bmp appended; "-" is standard output, as BMP unless --format png
// or gif.
struct OutputPlan {
  std::string path; // empty: standard output
  bool png = false;
  PngCompression compression = PngCompression::normal;
  bool gif = false;
};

bool ends_in_png(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

OutputPlan plan_output(const control_data& cd, const Console& console) {
  const PngCompression compression =
      cd.compression == "best" ? PngCompression::best : PngCompression::normal;
  if (cd.outfile == "-") return {"", cd.format == "png", compression, cd.format == "gif"};
  OutputPlan plan{cd.outfile, ends_in_png(cd.outfile), compression, ends_in_gif(cd.outfile)};
  if (!plan.png && !plan.gif) plan.path += ".bmp";
  const char* named = plan.gif ? "gif" : plan.png ? "png" : "bmp";
  if (!cd.format.empty() && cd.format != named) {
    Print(console, Channel::err, "quorvane: --format %s does not match the output name %s\n",
          cd.format.c_str(), QuotedName(plan.path).c_str());
    throw RunEnd{kExitUsage};
  }
  return plan;
}

// A PNG output keeps alpha unless a background is given to composite over.
void read_input(const control_data& cd, int threads, bool keep_alpha, DecodedImage* image,
                const Console& console) {
  ReadOptions opts;
  opts.keep_alpha = keep_alpha;
  opts.share = RowsOnThreads(threads);
  // A run that cannot fit in memory is refused from the header, before any pixel is read.
  // The plain opaque run gives its planes back before the cut; an image that
  // may keep alpha, a run through the palette frame or a search for the
  // number of colours keeps them.
  const bool planesKept = keep_alpha || UsesPaletteFrame(cd) || cd.max_error > 0;
  opts.check_size = [&cd, planesKept](int32_t w, int32_t h) {
    return MemoryRefusal(w, h, cd, planesKept, cd.max_error > 0 ? ColourSearchBytes(w, h) : 0);
  };
  if (!cd.background.empty()) parse_rgb_hex(cd.background.c_str(), opts.background);
  const bool from_stdin = cd.infile == "-";
  const std::string shown = from_stdin ? "standard input" : QuotedName(cd.infile);
  const char* name = shown.c_str();
  ReadResult res = from_stdin ? image_read_file(stdin, opts, image)
                              : image_read_path(cd.infile.c_str(), opts, image);
  switch (res.status) {
    case ReadStatus::ok: break;
    case ReadStatus::short_file: Print(console, Channel::err, "InputFileSizeError!!!\n"); break;
    case ReadStatus::cannot_open:
      Print(console, Channel::err, "quorvane: cannot read %s: %s\n", name, res.reason.c_str());
      break;
    case ReadStatus::invalid:
      Print(console, Channel::err, "quorvane: %s: %s\n", name, res.reason.c_str());
      break;
    case ReadStatus::rejected:
      Print(console, Channel::err, "quorvane: %s\n", res.reason.c_str());
      break;
  }
  if (res.status != ReadStatus::ok) throw RunEnd{kExitRuntime};
  if ((res.transparent || res.translucent) && !keep_alpha) {
    const uint8_t* bg = opts.background;
    Print(console, Channel::err,
          "quorvane: note: %s has %s pixels; they are composited over %02X%02X%02X "
          "(--background)%s\n",
          name,
          res.transparent && res.translucent ? "transparent and translucent"
          : res.transparent                  ? "transparent"
                                             : "translucent",
          bg[0], bg[1], bg[2],
          cd.background.empty() && FindsOwnPalette(cd) ? "; a .png output keeps the transparency"
                                                       : "");
  }
}

// Standard output closed, or open for reading only: whatever the run prints
// there would be lost.
bool stdout_unwritable() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  return flags < 0 || (flags & O_ACCMODE) == O_RDONLY;
}

// With the image on standard output, the counts go to standard error.
void counts_to_stderr(void* user, Channel, const char* text, size_t size) {
  const Console* real = static_cast<const Console*>(user);
  real->write(real->user, Channel::err, text, size);
}

// Writes the quantized image in the planned format to f.
bool write_image(FILE* f, const OutputPlan& plan, int32_t hsize, int32_t vsize,
                 int32_t palette_size, const uint8_t* palR, const uint8_t* palG,
                 const uint8_t* palB, const uint8_t* palA, bool given, int gif_transparent,
                 const int32_t* index, int threads, std::string* error) {
  if (plan.gif) {
    GifLayout layout;
    layout.hsize = hsize;
    layout.vsize = vsize;
    layout.palR = palR;
    layout.palG = palG;
    layout.palB = palB;
    layout.K = palette_size;
    layout.transparent = gif_transparent;
    return gif_write(f, layout, {index}, error);
  }
  if (plan.png) {
    PngSink sink;
    sink.file = f;
    // A palette given with alpha keeps its order: index i is entry i.
    if (palA && given)
      return palette_size <= 256
                 ? png_write_palette_alpha(sink, hsize, vsize, palR, palG, palB, palA, palette_size,
                                           index, error, threads, plan.compression)
                 : png_write_rgba(sink, hsize, vsize, palR, palG, palB, palA, index, error);
    if (palA)
      return png_write_alpha(sink, hsize, vsize, palR, palG, palB, palA, palette_size, index, error,
                             threads, plan.compression);
    return palette_size <= 256
               ? png_write_palette(sink, hsize, vsize, palR, palG, palB, palette_size, index, error,
                                   threads, plan.compression)
               : png_write_rgb(sink, hsize, vsize, palR, palG, palB, index, error, plan.compression,
                               threads);
  }
  const bool ok = palette_size <= 256 ? bmp_write8(f, hsize, vsize, palR, palG, palB, palette_size,
                                                   index, RowsOnThreads(threads))
                                      : bmp_write24(f, hsize, vsize, palR, palG, palB, index);
  if (!ok) *error = std::strerror(errno);
  return ok;
}

// Runs encode on a stream in memory and keeps what it wrote in *bytes.
bool encode_in_memory(const std::function<bool(FILE*)>& encode, std::string* bytes,
                      std::string* error) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  const bool ok = encode(f);
  const bool closed = std::fclose(f) == 0;
  if (ok && closed)
    bytes->assign(data, size);
  else if (error->empty())
    *error = std::strerror(errno);
  std::free(data);
  return ok && closed;
}

int run_conversion(int argc, char** argv, RunContext& outer, RunConsole* rc) {
  const Console& console = outer.console;
  auto cd = std::make_unique<control_data>();
  set_defaults(cd.get());
  if (argc < 2) {
    print_help(cd.get(), console);
    return 0;
  }
  option_set(argc, argv, cd.get(), console);
  rc->quiet = cd->quiet;
  check_settings(*cd, console);
  outer.threads = ResolveThreads(cd->threads);
  const PaletteChoice palettes = ChoosePalette(*cd, console);
  // The search runs the quantizer alone, at counts of its own choosing.
  if (cd->max_error > 0 && (UsesPaletteFrame(*cd) || cd->shared_palette)) {
    Print(console, Channel::err,
          "quorvane: --max-error does not go with --palette, --keep-colors, --save-palette or "
          "--shared-palette\n");
    return kExitUsage;
  }
  if (cd->shared_palette) return RunSharedPalette(*cd, palettes, outer);
  const OutputPlan plan = plan_output(*cd, console);
  // A run that would lose its image or its counts fails before it reads.
  if ((plan.path.empty() || !cd->quiet) && stdout_unwritable()) {
    Print(console, Channel::err, "quorvane: cannot write standard output: %s\n",
          std::strerror(EBADF));
    return kExitRuntime;
  }
  RunContext ctx = outer;
  if (plan.path.empty()) ctx.console = {counts_to_stderr, const_cast<Console*>(&console)};

  // A palette from a file has its own number of colours; --max-error may
  // choose fewer.
  int32_t palette_size = palettes.given.Size() > 0 ? int32_t(palettes.given.Size()) : cd->irosuu;

  DecodedImage image;
  // Alpha is kept for a PNG or GIF output of the run's own palette, for a
  // PNG mapped to a given palette with alpha, and for a GIF mapped to a
  // given palette with a transparent entry, unless a background is given; a
  // GIF keeps only the fully transparent pixels, on one index. Kept colours
  // composite as before.
  const bool keep_alpha =
      cd->background.empty() &&
      (((plan.png || plan.gif) && FindsOwnPalette(*cd)) ||
       (plan.png && cd->keep_colors.empty() &&
        (HasAlphaEntry(palettes.given) || !palettes.working4.empty())) ||
       (plan.gif && cd->keep_colors.empty() && HasTransparentEntry(palettes.given)));
  read_input(*cd, outer.threads, keep_alpha, &image, console);
  const int32_t hsize = image.hsize, vsize = image.vsize;
  if (plan.gif)
    SettleGifAlpha(*cd, cd->infile == "-" ? "standard input" : QuotedName(cd->infile), &image,
                   console);

  // Whether the output can be written is known before any pixel is processed.
  const std::string shown = plan.path.empty() ? "standard output" : QuotedName(plan.path);
  if (!plan.png && !plan.gif &&
      (palette_size <= 256 ? bmp_size8(hsize, vsize) : bmp_size24(hsize, vsize)) > UINT32_MAX) {
    Print(console, Channel::err,
          "quorvane: cannot write %s: the image is too large for a BMP file\n", shown.c_str());
    return kExitRuntime;
  }
  OutputFile out;
  std::string error;
  if (!plan.path.empty()) {
    cd->outfile = plan.path;
    if (!PrepareOutput(plan.path, &out, &error)) {
      Print(console, Channel::err, "quorvane: cannot write %s: %s\n", shown.c_str(), error.c_str());
      return kExitRuntime;
    }
  }

  // The report compares with the image as read; the filters change it in place.
  DecodedImage input;
  if (cd->report) input = image;

  // Large buffers that nothing reads again go back to the system on threads
  // of their own while the run goes on and the output is written and synced.
  LateRelease late;
  ctx.release = &late;
  QuantizedImage q;
  UsedPalette used;
  const uint8_t* alpha = image.A.empty() ? nullptr : image.A.data();
  const ImagePlanes planes{hsize, vsize, image.R.data(), image.G.data(), image.B.data(), alpha};
  // An image kept with alpha finds its palette in the frame of four
  // channels, and is mapped on four channels to a palette given with alpha;
  // a GIF only to a palette saved from an image with alpha (its round trip),
  // to others as before.
  const bool given_alpha =
      alpha && palettes.given.Size() > 0 && (plan.png || (plan.gif && !palettes.working4.empty()));
  bool own_alpha = false; // the four-channel frame found the palette
  if (given_alpha) {
    QuantizeGivenRGBA(*cd, palettes, planes, &q, &used, ctx);
  } else if (UsesPaletteFrame(*cd) && !(alpha && FindsOwnPalette(*cd))) {
    QuantizeOwnPalette(*cd, palettes, planes, &q, &used, ctx);
  } else {
    if (cd->max_error > 0) {
      ColourChoice choice = ChooseColours(*cd, planes, ctx);
      if (!choice.reached) {
        AbandonOutput(&out);
        Print(console, Channel::err,
              "quorvane: --max-error %g is not reached with %d colours (mean CIEDE2000 %.3f); "
              "nothing written\n",
              cd->max_error, choice.colours, choice.mean_de2000);
        return kExitQualityTooLow;
      }
      for (const auto& [channel, text] : choice.lines)
        ctx.console.write(ctx.console.user, channel, text.data(), text.size());
      palette_size = cd->irosuu = choice.colours;
      q = std::move(choice.image);
    } else {
      // Nothing after the quantizer reads the planes (the report has its
      // copy). They go at once, with the scratch freed before them, ahead
      // of the cut's peak.
      ImagePlanes given = planes;
      given.release = [&image, threads = ctx.threads] {
        for (BytePlane* plane : {&image.R, &image.G, &image.B})
          DropPagesOnThreads(plane->data(), plane->size(), threads);
        BytePlane().swap(image.R);
        BytePlane().swap(image.G);
        BytePlane().swap(image.B);
        GiveBackFreeHeap();
      };
      QuantizeImage(*cd, given, &q, ctx);
    }
    used.R = q.palR;
    used.G = q.palG;
    used.B = q.palB;
    used.A = q.palA;
    own_alpha = alpha != nullptr;
  }
  // A GIF's transparent index is the entry its transparent pixels took: the
  // palette of an image with alpha may hold other entries of alpha 0 (boxes
  // left empty) that no pixel takes.
  int transparent_taken = -1;
  if (alpha) {
    const size_t n = size_t(hsize) * size_t(vsize);
    const size_t p = size_t(std::find(alpha, alpha + n, uint8_t{0}) - alpha);
    if (p < n) transparent_taken = q.index[p];
  }
  int gif_transparent = GifTransparentIndex(q.palA.empty() ? nullptr : q.palA.data(), palette_size);
  if (plan.gif && transparent_taken >= 0) gif_transparent = transparent_taken;
  // Saved as the output lists it, so that the palette read back maps and
  // writes the very same file.
  if (own_alpha && !cd->save_palette.empty())
    used = FourChannelPalette(q, size_t(hsize) * size_t(vsize), plan.png, transparent_taken);
  Discard(ctx, std::move(image));

  // The counts are part of the result: a run that lost them fails before it
  // publishes its output file.
  if (!plan.path.empty() && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    Print(console, Channel::err, "quorvane: cannot write standard output: %s\n",
          std::strerror(errno));
    return kExitRuntime;
  }

  std::string why; // the image writer's own reason, where it has one
  const auto encode = [&](FILE* f) {
    const bool ok = write_image(f, plan, hsize, vsize, palette_size, q.palR.data(), q.palG.data(),
                                q.palB.data(), q.palA.empty() ? nullptr : q.palA.data(),
                                given_alpha, gif_transparent, q.index.get(), ctx.threads, &why);
    if (!cd->report) Discard(ctx, std::move(q.index));
    return ok;
  };
  // With --skip-if-larger the image is made in memory first and written only
  // when it is no larger than the input file.
  std::string encoded;
  if (cd->skip_if_larger && cd->infile != "-") {
    struct stat st;
    if (!encode_in_memory(encode, &encoded, &why)) {
      Print(console, Channel::err, "quorvane: cannot write %s: %s\n", shown.c_str(), why.c_str());
      return kExitRuntime;
    }
    if (stat(cd->infile.c_str(), &st) == 0 && uint64_t(encoded.size()) > uint64_t(st.st_size)) {
      AbandonOutput(&out);
      Print(console, Channel::err,
            "quorvane: the output (%zu bytes) would be larger than %s (%lld bytes); "
            "nothing written (--skip-if-larger)\n",
            encoded.size(), QuotedName(cd->infile).c_str(), (long long)st.st_size);
      return kExitLarger;
    }
  }
  const auto write = [&](FILE* f) {
    if (!cd->skip_if_larger || cd->infile == "-") return encode(f);
    return std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
  };
  const bool written = plan.path.empty()
                           ? write(stdout) && std::fflush(stdout) == 0 && !std::ferror(stdout)
                           : CommitOutput(&out, write, &error);
  if (!written) {
    if (!why.empty()) error = why;
    if (error.empty()) error = std::strerror(errno);
    Print(console, Channel::err, "quorvane: cannot write %s: %s\n", shown.c_str(), error.c_str());
    return kExitRuntime;
  }
  if (!SavePalette(*cd, used, console)) return kExitRuntime;
  if (cd->report && !q.palA.empty())
    print_report_alpha(ctx.console, int64_t(hsize) * vsize, input.R.data(), input.G.data(),
                       input.B.data(), input.A.data(), q.index.get(), q.palR.data(), q.palG.data(),
                       q.palB.data(), q.palA.data(), rc->now() - rc->start, ctx.threads);
  else if (cd->report)
    print_report(ctx.console, int64_t(hsize) * vsize, input.R.data(), input.G.data(),
                 input.B.data(), q.index.get(), q.palR.data(), q.palG.data(), q.palB.data(),
                 rc->now() - rc->start, ctx.threads);
  return 0;
}

int out_of_memory(const Console& console) {
  Print(console, Channel::err, "quorvane: out of memory\n");
  return kExitRuntime;
}

} // namespace

int quorvane_main(int argc, char** argv) {
  RunConsole rc;
  InitRunConsole(&rc);
  RunContext ctx;
  ctx.console = ConsoleOf(&rc);
  ctx.progress = DrawProgress;
  ctx.progress_user = &rc;
  int status;
  try {
    status = run_conversion(argc, argv, ctx, &rc);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = out_of_memory(ctx.console);
  } catch (const std::length_error&) { // a buffer larger than can ever be allocated
    status = out_of_memory(ctx.console);
  } catch (const std::system_error& e) { // a lock or a thread the system refused
    Print(ctx.console, Channel::err, "quorvane: the system refused the run: %s\n",
          e.code().message().c_str());
    status = kExitRuntime;
  }
  EndProgress(&rc);
  // What went to standard output is part of the result (the help page, the
  // version): a run that lost it has failed. Earlier losses have ended the
  // run already.
  const bool flushed = std::fflush(stdout) == 0;
  if (status == 0 && (!flushed || std::ferror(stdout))) {
    Print(ctx.console, Channel::err, "quorvane: cannot write standard output: %s\n",
          std::strerror(!flushed             ? errno
                        : StdoutWriteError() ? StdoutWriteError()
                                             : EIO));
    status = kExitRuntime;
  }
  return status;
}
