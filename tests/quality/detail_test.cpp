// The 99th-percentile difference and the large colours kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "color/ciede2000.h"
#include "quality/detail.h"

namespace {

TEST(QualityDetail, PercentileAndLargeColours) {
  // 100 pixels: 60 of a red, 38 of a blue, 2 of a green.
  std::vector<uint8_t> R(100, 200), G(100, 30), B(100, 30);
  for (int p = 60; p < 98; ++p) R[p] = 20, G[p] = 40, B[p] = 220;
  for (int p = 98; p < 100; ++p) R[p] = 30, G[p] = 200, B[p] = 40;
  std::vector<uint8_t> R1 = R, G1 = G, B1 = B;

  QualityDetail same =
      MeasureDetail(100, R.data(), G.data(), B.data(), R1.data(), G1.data(), B1.data());
  EXPECT_EQ(same.p99_de2000, 0);
  EXPECT_EQ(same.large_colours, 3);
  EXPECT_EQ(same.large_colours_missed, 0);

  // One green pixel off is the top 1% alone; both off put the 99th
  // percentile on the smaller difference. The green is lost, the blue moved
  // by a difference under 1 is kept.
  R1[99] = 90;
  EXPECT_EQ(
      MeasureDetail(100, R.data(), G.data(), B.data(), R1.data(), G1.data(), B1.data()).p99_de2000,
      0);
  R1[98] = 60;
  for (int p = 60; p < 98; ++p) B1[p] = 221;
  const QualityDetail d =
      MeasureDetail(100, R.data(), G.data(), B.data(), R1.data(), G1.data(), B1.data());
  EXPECT_EQ(d.p99_de2000, CIEDE2000(SrgbToLab(30, 200, 40), SrgbToLab(60, 200, 40)));
  EXPECT_EQ(d.large_colours, 3);
  EXPECT_EQ(d.large_colours_missed, 1);
}

} // namespace
