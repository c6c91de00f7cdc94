// Fuzz target: a whole quantizer run on a tiny image with fuzzed option values.
// Input: width byte, height byte (each taken 1..8), 3*w*h pixel bytes, then
// pairs (option byte, value byte): the option byte picks an entry of the
// real option table, the value byte a hostile text from a list or, beyond
// it, a number built from the following bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/time_text.h"
#include "core/control_data.h"
#include "core/quantize.h"
#include "entry.h"
#include "formats/bmp.h"

namespace {

const char* const kValues[] = {"0",
                               "1",
                               "-1",
                               "2",
                               "3",
                               "4",
                               "5",
                               "6",
                               "7",
                               "8",
                               "9",
                               "16",
                               "255",
                               "256",
                               "512",
                               "1e308",
                               "-1e308",
                               "nan",
                               "inf",
                               "-inf",
                               "abc",
                               "",
                               "0.5",
                               "1.1",
                               "0.001",
                               "1e-300",
                               "-0.5",
                               "1e10",
                               "-1e10",
                               "99999999999999999999",
                               "-99999999999999999999",
                               "0.0039",
                               "90",
                               "-90",
                               "1e-5",
                               "2.5",
                               "100",
                               "1000",
                               "65535",
                               "32767"};

constexpr size_t kNumValues = sizeof kValues / sizeof kValues[0];
// Keeps a single run short enough for the fuzzer (the split and the mappings
// grow with the colour count).
constexpr int kMaxColours = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int w = 1 + data[0] % 8, h = 1 + data[1] % 8, n = w * h;
  size_t pos = 2;
  std::vector<uint8_t> R(n), G(n), B(n);
  for (int i = 0; i < n; ++i) {
    R[i] = pos < size ? data[pos++] : 0;
    G[i] = pos < size ? data[pos++] : 0;
    B[i] = pos < size ? data[pos++] : 0;
  }

  // The original spellings that take a value.
  std::vector<const OptionEntry*> options;
  for (const OptionEntry& o : OptionTable())
    if (o.name && KindOf(o) <= OptionKind::text) options.push_back(&o);
  std::vector<std::string> args = {"quorvane", "-i", "in", "-o", "out"};
  for (int k = 0; k < 12 && pos + 1 < size; ++k) {
    args.push_back(std::string("-") + options[data[pos++] % options.size()]->name);
    uint8_t v = data[pos++];
    if (v < kNumValues) {
      args.push_back(kValues[v]);
    } else {
      double x = 0;
      size_t take = std::min<size_t>(8, size - pos);
      uint64_t bits = 0;
      std::memcpy(&bits, data + pos, take);
      pos += take;
      std::memcpy(&x, &bits, sizeof x);
      char text[64];
      if (v & 1)
        std::snprintf(text, sizeof text, "%.17g", x);
      else
        std::snprintf(text, sizeof text, "%d", int32_t(bits));
      args.push_back(text);
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());

  // The lines of a run are not what is tested here.
  const RunContext ctx;
  control_data cd;
  set_defaults(&cd);
  try {
    option_set(int(argv.size()), argv.data(), &cd, ctx.console);
    check_settings(cd, ctx.console);
    if (cd.irosuu > kMaxColours) return 0;
    std::vector<int32_t> index(n, -1);
    std::vector<uint8_t> palR(cd.irosuu), palG(cd.irosuu), palB(cd.irosuu);
    char kmStart[kTimeTextSize] = "", kmEnd[kTimeTextSize] = "";
    RunMedianCut(cd, {w, h, R.data(), G.data(), B.data()},
                 {index.data(), palR.data(), palG.data(), palB.data(), kmStart, kmEnd}, 0, ctx);
    for (int32_t k : index)
      if (k < 0 || k >= cd.irosuu) std::abort(); // every pixel must get a palette entry
    FILE* sink = std::fopen("/dev/null", "wb");
    if (cd.irosuu <= 256)
      bmp_write8(sink, w, h, palR.data(), palG.data(), palB.data(), cd.irosuu, index.data());
    else
      bmp_write24(sink, w, h, palR.data(), palG.data(), palB.data(), index.data());
    std::fclose(sink);
  } catch (const RunEnd&) {
  }
  return 0;
}
