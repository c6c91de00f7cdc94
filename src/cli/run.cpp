// One conversion from the command line to the output file.
#include "cli/run.h"

#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "bmp/bmp.h"
#include "cli/control_data.h"
#include "cli/mediancut.h"
#include "cli/output_file.h"
#include "cli/quantize.h"
#include "cli/report.h"
#include "cli/run_console.h"
#include "common/quote.h"
#include "common/time_text.h"

namespace {

void read_input(const std::string& path, BmpImage* image, const Console& console) {
  BmpResult res = bmp_read(path.c_str(), image);
  switch (res.status) {
    case BmpStatus::ok: return;
    case BmpStatus::short_file: Print(console, Channel::err, "InputFileSizeError!!!\n"); break;
    case BmpStatus::cannot_open:
      Print(console, Channel::err, "quorvane: cannot read %s: %s\n", QuotedName(path).c_str(),
            res.reason.c_str());
      break;
    case BmpStatus::invalid:
    case BmpStatus::rejected:
      Print(console, Channel::err, "quorvane: %s: %s\n", QuotedName(path).c_str(),
            res.reason.c_str());
      break;
  }
  throw RunEnd{kExitRuntime};
}

// A run whose buffers cannot fit in the machine's memory would not fail an
// allocation: the system would kill it part way. Refuse it at once instead.
void check_memory(int64_t n, const control_data& cd, const Console& console) {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return;
  const uint64_t have = (uint64_t(si.totalram) + si.totalswap) * si.mem_unit;
  const uint64_t need = MedianCutBytes(n, cd.omh, cd.edge);
  if (need <= have) return;
  Print(console, Channel::err,
        "quorvane: out of memory (the image needs about %llu MiB, the machine has %llu MiB)\n",
        (unsigned long long)(need >> 20), (unsigned long long)(have >> 20));
  throw RunEnd{kExitRuntime};
}

int run(int argc, char** argv, const RunContext& ctx, RunConsole* rc) {
  const Console& console = ctx.console;
  auto cd = std::make_unique<control_data>();
  set_defaults(cd.get());
  if (argc < 2) {
    print_help(cd.get(), console);
    return 0;
  }
  option_set(argc, argv, cd.get(), console);
  rc->quiet = cd->quiet;
  check_settings(*cd, console);

  const int32_t irosuu = cd->irosuu;
  std::vector<uint8_t> palR(irosuu), palG(irosuu), palB(irosuu);
  const std::string infile = cd->infile, outfile = cd->outfile;

  BmpImage image;
  read_input(infile, &image, console);
  const int32_t hsize = image.hsize, vsize = image.vsize;
  check_memory(int64_t(hsize) * vsize, *cd, console);

  // Whether the output can be written is known before any pixel is processed.
  cd->outfile = outfile + ".bmp";
  const std::string quoted_out = QuotedName(cd->outfile);
  const bool eight_bit = irosuu <= 256;
  if ((eight_bit ? bmp_size8(hsize, vsize) : bmp_size24(hsize, vsize)) > UINT32_MAX) {
    Print(console, Channel::err,
          "quorvane: cannot write %s: the image is too large for a BMP file\n", quoted_out.c_str());
    return kExitRuntime;
  }
  OutputFile out;
  std::string error;
  if (!PrepareOutput(cd->outfile, &out, &error)) {
    Print(console, Channel::err, "quorvane: cannot write %s: %s\n", quoted_out.c_str(),
          error.c_str());
    return kExitRuntime;
  }

  Print(console, Channel::out, "hsize=%d,vsize=%d\n", hsize, vsize);

  // Every entry is written by the mapping, so no initial contents are needed.
  std::unique_ptr<int32_t[]> index(new int32_t[size_t(hsize) * size_t(vsize)]);

  char startText[kTimeTextSize], kmStart[kTimeTextSize] = "", kmEnd[kTimeTextSize] = "",
                                 endText[kTimeTextSize];
  time_t timeValue = std::time(nullptr);
  TimeText(timeValue, startText);
  Print(console, Channel::err, "Start Time: %s\n", startText);

  // The report compares with the image as read; the filters change it in place.
  BmpImage input;
  if (cd->report) input = image;

  cd->div = 1;
  RunMedianCut(*cd, {hsize, vsize, image.R.data(), image.G.data(), image.B.data()},
               {index.get(), palR.data(), palG.data(), palB.data(), kmStart, kmEnd},
               int64_t(timeValue), ctx);

  timeValue = std::time(nullptr);
  TimeText(timeValue, endText);
  Print(console, Channel::err, "START Time: %s\n", startText);
  Print(console, Channel::err, "END   Time: %s\n", endText);
  Print(console, Channel::err, "Kmean START Time: %s\n", kmStart);
  Print(console, Channel::err, "Kmean   END Time: %s\n", kmEnd);

  // The counts are part of the result: a run that lost them fails before it
  // publishes its output file.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Print(console, Channel::err, "quorvane: cannot write standard output: %s\n",
          std::strerror(errno));
    return kExitRuntime;
  }

  bool written = CommitOutput(
      &out,
      [&](FILE* f) {
        return eight_bit ? bmp_write8(f, hsize, vsize, palR.data(), palG.data(), palB.data(),
                                      irosuu, index.get())
                         : bmp_write24(f, hsize, vsize, palR.data(), palG.data(), palB.data(),
                                       index.get());
      },
      &error);
  if (!written) {
    Print(console, Channel::err, "quorvane: cannot write %s: %s\n", quoted_out.c_str(),
          error.c_str());
    return kExitRuntime;
  }
  if (cd->report)
    print_report(console, int64_t(hsize) * vsize, input.R.data(), input.G.data(), input.B.data(),
                 index.get(), palR.data(), palG.data(), palB.data(), rc->now() - rc->start,
                 ctx.threads);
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
    status = run(argc, argv, ctx, &rc);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = out_of_memory(ctx.console);
  } catch (const std::length_error&) { // a buffer larger than can ever be allocated
    status = out_of_memory(ctx.console);
  }
  EndProgress(&rc);
  std::fflush(stdout);
  return status;
}
