// The mirror index, and the plane-by-plane gradient filters the edge stage
// is checked against: borders, step and dot responses, flags.
#include "edge/mirror.h"

#include <gtest/gtest.h>

#include <utility>

#include "edge/images.h"
#include "edge/reference.h"

namespace {

using edge_test::Filled;
using edge_test::Plane;
using edge_test::RandomPlane;
using edge_test::VerticalStep;

// All four responses of one plane.
struct Responses {
  Plane sobel_h, sobel_v, diff_h, diff_v, flag_h, flag_v;
};

Responses Filter(const Plane& src, int et = 1) {
  Responses r;
  for (Plane* p : {&r.sobel_h, &r.sobel_v, &r.diff_h, &r.diff_v, &r.flag_h, &r.flag_v})
    *p = Filled(src.w, src.h, 0);
  ref::SobelFilterHorizontal(src.w, src.h, src.v.data(), r.sobel_h.v.data());
  ref::SobelFilterVertical(src.w, src.h, src.v.data(), r.sobel_v.v.data());
  ref::PrewitAbsoluteFilterHorizontal(src.w, src.h, et, src.v.data(), r.diff_h.v.data(),
                                      r.flag_h.v.data());
  ref::PrewitAbsoluteFilterVertical(src.w, src.h, et, src.v.data(), r.diff_v.v.data(),
                                    r.flag_v.v.data());
  return r;
}

Plane Transposed(const Plane& p) {
  Plane t = Filled(p.h, p.w, 0);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) t.at(y, x) = p.at(x, y);
  return t;
}

TEST(Mirror, MapsOutsideCoordinatesInward) {
  struct Case {
    int i, n, want;
  };
  const Case cases[] = {
      {-1, 5, 1}, {0, 5, 0},  {4, 5, 4}, {5, 5, 3}, {-1, 2, 1},
      {2, 2, 0},  {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, // a 1-long axis reads the pixel itself
  };
  for (const Case& c : cases) EXPECT_EQ(Mirror(c.i, c.n), c.want) << "i=" << c.i << " N=" << c.n;
}

TEST(GradientFilters, BorderColumnsAndRowsGiveZeroAcross) {
  const std::pair<int, int> sizes[] = {{7, 6}, {2, 5}, {5, 2}, {2, 2},
                                       {3, 3}, {1, 4}, {4, 1}, {1, 1}};
  unsigned seed = 1;
  for (auto [w, h] : sizes) {
    const Responses r = Filter(RandomPlane(w, h, seed++));
    for (int y = 0; y < h; ++y)
      for (int x : {0, w - 1}) {
        EXPECT_EQ(r.sobel_h.at(x, y), 0) << w << "x" << h << " at " << x << "," << y;
        EXPECT_EQ(r.diff_h.at(x, y), 0) << w << "x" << h << " at " << x << "," << y;
      }
    for (int x = 0; x < w; ++x)
      for (int y : {0, h - 1}) {
        EXPECT_EQ(r.sobel_v.at(x, y), 0) << w << "x" << h << " at " << x << "," << y;
        EXPECT_EQ(r.diff_v.at(x, y), 0) << w << "x" << h << " at " << x << "," << y;
      }
  }
}

// A step a | b at column c answers |b-a| (difference) and 4(b-a) (Sobel) in
// columns c-1 and c on every row, border rows included; nothing vertically.
// The transposed image gives the same down the rows, positive where values
// grow downwards.
TEST(GradientFilters, StepResponse) {
  struct Case {
    int w, h, c, a, b;
  };
  const Case cases[] = {
      {6, 4, 2, 10, 200},
      {6, 4, 4, 200, 10},
      {4, 3, 2, 255, 0},
      {5, 1, 2, 0, 255},
  };
  for (const Case& k : cases) {
    for (bool transpose : {false, true}) {
      Plane src = VerticalStep(k.w, k.h, k.c, k.a, k.b);
      if (transpose) src = Transposed(src);
      Responses r = Filter(src);
      if (transpose) { // look at it in the untransposed frame
        Plane sh = Transposed(r.sobel_v), sv = Transposed(r.sobel_h);
        Plane dh = Transposed(r.diff_v), dv = Transposed(r.diff_h);
        r.sobel_h = sh, r.sobel_v = sv, r.diff_h = dh, r.diff_v = dv;
      }
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
          const bool on = x == k.c - 1 || x == k.c;
          SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " c=" << k.c << " transposed="
                                          << transpose << " at " << x << "," << y);
          EXPECT_EQ(r.diff_h.at(x, y), on ? std::abs(k.b - k.a) : 0);
          EXPECT_EQ(r.sobel_h.at(x, y), on ? 4 * (k.b - k.a) : 0);
          EXPECT_EQ(r.diff_v.at(x, y), 0);
          EXPECT_EQ(r.sobel_v.at(x, y), 0);
        }
    }
  }
}

// A dot v at (3, 2) shows the kernels themselves: the Sobel response at
// dot - (dx, dy) is K(dy, dx) * v; the differences are v beside the dot and 0
// on it.
TEST(GradientFilters, DotResponseShowsTheKernels) {
  const int v = 9, x0 = 3, y0 = 2;
  Plane src = Filled(7, 6, 0);
  src.at(x0, y0) = v;
  const Responses r = Filter(src);
  const int kh[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
  const int kv[3][3] = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      const int dx = x0 - x, dy = y0 - y;
      const bool near = std::abs(dx) <= 1 && std::abs(dy) <= 1;
      SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
      EXPECT_EQ(r.sobel_h.at(x, y), near ? kh[dy + 1][dx + 1] * v : 0);
      EXPECT_EQ(r.sobel_v.at(x, y), near ? kv[dy + 1][dx + 1] * v : 0);
      EXPECT_EQ(r.diff_h.at(x, y), dy == 0 && std::abs(dx) == 1 ? v : 0);
      EXPECT_EQ(r.diff_v.at(x, y), dx == 0 && std::abs(dy) == 1 ? v : 0);
    }
}

// On a 1-long axis both neighbours are the pixel itself: nothing across it,
// the other axis works as usual.
TEST(GradientFilters, OnePixelWideOrHigh) {
  Plane column = Filled(1, 4, 0);
  column.v = {0, 10, 30, 60};
  for (bool high : {false, true}) {
    const Plane src = high ? Transposed(column) : column;
    const Responses r = Filter(src);
    const Plane& across_sobel = high ? r.sobel_v : r.sobel_h;
    const Plane& across_diff = high ? r.diff_v : r.diff_h;
    const Plane& along_sobel = high ? r.sobel_h : r.sobel_v;
    const Plane& along_diff = high ? r.diff_h : r.diff_v;
    EXPECT_EQ(across_sobel.v, std::vector<int>(4, 0));
    EXPECT_EQ(across_diff.v, std::vector<int>(4, 0));
    EXPECT_EQ(along_diff.v, (std::vector<int>{0, 30, 50, 0}));
    EXPECT_EQ(along_sobel.v, (std::vector<int>{0, 120, 200, 0}));
  }
}

TEST(GradientFilters, SobelAccumulatesIntoDestination) {
  const Plane src = RandomPlane(6, 5, 7);
  const Responses once = Filter(src);
  Plane h = RandomPlane(6, 5, 8), v = RandomPlane(6, 5, 9);
  const Plane h0 = h, v0 = v;
  for (int pass = 0; pass < 2; ++pass) {
    ref::SobelFilterHorizontal(6, 5, src.v.data(), h.v.data());
    ref::SobelFilterVertical(6, 5, src.v.data(), v.v.data());
  }
  for (size_t i = 0; i < src.v.size(); ++i) {
    EXPECT_EQ(h.v[i], h0.v[i] + 2 * once.sobel_h.v[i]);
    EXPECT_EQ(v.v[i], v0.v[i] + 2 * once.sobel_v.v[i]);
  }
}

// The difference filters overwrite (prefilled garbage does not survive) and
// flag exactly the differences that reach et; et <= 0 flags everything.
TEST(GradientFilters, DifferencesAreStoredAndFlaggedAgainstEt) {
  const Plane src = RandomPlane(9, 7, 11, 5); // coarse: many differences equal et
  const Plane clean_h = Filter(src).diff_h, clean_v = Filter(src).diff_v;
  for (int et : {-5, 0, 1, 20, 255, 256}) {
    Plane dh = Filled(9, 7, 77), dv = dh, fh = dh, fv = dh;
    ref::PrewitAbsoluteFilterHorizontal(9, 7, et, src.v.data(), dh.v.data(), fh.v.data());
    ref::PrewitAbsoluteFilterVertical(9, 7, et, src.v.data(), dv.v.data(), fv.v.data());
    EXPECT_EQ(dh.v, clean_h.v);
    EXPECT_EQ(dv.v, clean_v.v);
    for (size_t i = 0; i < src.v.size(); ++i) {
      EXPECT_EQ(fh.v[i], dh.v[i] >= et ? 1 : 0) << "et=" << et << " i=" << i;
      EXPECT_EQ(fv.v[i], dv.v[i] >= et ? 1 : 0) << "et=" << et << " i=" << i;
      if (et <= 0) {
        EXPECT_EQ(fh.v[i] + fv.v[i], 2);
      }
    }
  }
}

TEST(GradientFilters, UniformImageGivesNothing) {
  const Responses r = Filter(Filled(5, 4, 123), 1);
  const std::vector<int> zero(20, 0);
  for (const Plane* p : {&r.sobel_h, &r.sobel_v, &r.diff_h, &r.diff_v, &r.flag_h, &r.flag_v})
    EXPECT_EQ(p->v, zero);
}

} // namespace
