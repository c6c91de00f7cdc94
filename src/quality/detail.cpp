// The 99th-percentile colour difference and the large colours kept.
#include "quality/detail.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "color/ciede2000.h"

namespace {

// One pass over the pixels gathers their differences, the input colour counts and the output
// colours. The percentile comes from the first; the large-colour check compares the other two in
// Lab.
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

Lab LabOf(uint32_t c) { return SrgbToLab(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)); }

} // namespace

QualityDetail MeasureDetail(int n, const uint8_t* R0, const uint8_t* G0, const uint8_t* B0,
                            const uint8_t* R1, const uint8_t* G1, const uint8_t* B1, double share) {
  QualityDetail d;
  if (n <= 0) return d;
  std::unordered_map<uint64_t, double> pairs; // (input, output) -> difference
  std::unordered_map<uint32_t, int> counts;   // input colour -> pixels
  std::vector<uint32_t> outputs;              // distinct output colours
  std::vector<double> de(size_t(n), 0.0);
  for (int p = 0; p < n; ++p) {
    const uint32_t in = Rgb(R0[p], G0[p], B0[p]), out = Rgb(R1[p], G1[p], B1[p]);
    ++counts[in];
    outputs.push_back(out);
    // Equal colours keep their 0.0 in de, but still had to be counted and listed above.
    if (in == out) continue;
    // Each colour fits in 24 bits, so no two pairs share a key and each pair's difference is
    // computed once.
    const auto [it, fresh] = pairs.try_emplace(uint64_t(in) << 24 | out, 0.0);
    if (fresh) it->second = CIEDE2000(LabOf(in), LabOf(out));
    de[p] = it->second;
  }
  // The smallest value that at least 1% of the pixels reach.
  const size_t rank = size_t(std::ceil(0.99 * n)) - 1;
  // With n = 150 the rank is ceil(148.5) - 1 = 148, so two pixels, de[148] and de[149], reach the
  // value.
  std::nth_element(de.begin(), de.begin() + rank, de.end());
  d.p99_de2000 = de[rank];

  std::sort(outputs.begin(), outputs.end());
  outputs.erase(std::unique(outputs.begin(), outputs.end()), outputs.end());
  std::vector<Lab> labs;
  for (uint32_t c : outputs) labs.push_back(LabOf(c));
  for (const auto& [colour, count] : counts) {
    if (count < share * n) continue;
    ++d.large_colours;
    const Lab lab = LabOf(colour);
    // An output colour from anywhere in the image will do, not just those its own pixels were
    // given.
    const bool kept = std::any_of(labs.begin(), labs.end(),
                                  [&](const Lab& o) { return CIEDE2000(lab, o) <= 1.0; });
    if (!kept) ++d.large_colours_missed;
  }
  return d;
}
