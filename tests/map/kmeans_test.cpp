// K-means refinement: the integer-part stop test, edge pixels, reseeding of
// empty entries, the iteration limit, the time texts, and the whole loop
// against the plain reference.
#include "map/kmeans.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "planes.h"
#include "reference.h"
#include "support/console_capture.h"

namespace {

struct KMeansRun {
  std::vector<double> pal[3];
  std::vector<int32_t> index;
  std::string out, err;
  char startText[kTimeTextSize], endText[kTimeTextSize];
  std::vector<int64_t> progress; // iterations reported, each against the limit
};

struct Scales {
  double r, g, b;
};
constexpr Scales kDefaultScales = {4, 7.5, 3};

// Runs KMeans with the process's rand() seeded as given (by default as in a
// program that never seeds it).
KMeansRun RunKMeans(const Planes& px, const std::vector<int16_t>& labels, const Planes& start,
                    Scales s = kDefaultScales, int32_t fill = -1, unsigned processSeed = 1,
                    int threads = 1) {
  KMeansRun run;
  const int n = static_cast<int>(labels.size());
  const int K = static_cast<int>(start.p[0].size());
  for (int c = 0; c < 3; ++c) run.pal[c] = start.p[c];
  run.index.assign(n, fill);
  std::memset(run.startText, 'x', kTimeTextSize);
  std::memset(run.endText, 'x', kTimeTextSize);
  CapturedConsole captured;
  RunContext ctx;
  ctx.threads = threads;
  ctx.console = captured.console();
  ctx.progress_user = &run.progress;
  ctx.progress = [](void* user, ProgressStage stage, int64_t done, int64_t total) {
    EXPECT_EQ(stage, ProgressStage::kmeans);
    EXPECT_EQ(total, kKMeansMaxIterations);
    static_cast<std::vector<int64_t>*>(user)->push_back(done);
    return true;
  };
  srand(processSeed);
  KMeansPlanes(n, px.p[0].data(), px.p[1].data(), px.p[2].data(), labels.data(), K,
               run.pal[0].data(), run.pal[1].data(), run.pal[2].data(), run.index.data(), s.r, s.g,
               s.b, run.startText, run.endText, ctx);
  run.err = captured.err;
  run.out = captured.out;
  return run;
}

Planes Points(const std::vector<std::vector<double>>& points) {
  Planes out;
  for (const auto& p : points)
    for (int c = 0; c < 3; ++c) out.p[c].push_back(p[c]);
  return out;
}

std::string IterLines(const std::vector<int>& counters) {
  std::string s;
  for (int c : counters) s += std::to_string(c) + " iter\n";
  return s;
}

// Entry 0 starts at `from` and takes the case's pixels; entry 1 sits on its
// own pixel. An edge pixel (label -1) at the origin, preset to entry 1, must
// keep that index and move neither entry.
TEST(KMeans, StopsWhenIntegerPartsHold) {
  struct Case {
    const char* name;
    std::vector<double> from;
    std::vector<std::vector<double>> pixels;
    int iterations;
    std::vector<double> result;
  };
  const Case cases[] = {
      {"10.2 to 10.9 counts as unchanged", {10.2, 0, 0}, {{10.9, 0, 0}}, 1, {10.2, 0, 0}},
      {"10.9 to 11.0 counts as a move", {10.9, 0, 0}, {{11.0, 0, 0}}, 2, {11.0, 0, 0}},
      {"truncation goes toward zero", {0, -0.7, 0}, {{0, 0.7, 0}}, 1, {0, -0.7, 0}},
      {"the mean of several pixels", {10.9, 0, 0}, {{10, 0, 0}, {12, 0, 0}}, 2, {11.0, 0, 0}},
      {"a move on the last axis alone",
       {5, 5, 10.9},
       {{5, 5, 11.0}, {5, 5, 11.0}},
       2,
       {5, 5, 11.0}},
  };
  for (const Case& c : cases) {
    auto points = c.pixels;
    points.push_back({1000, 1000, 1000}); // entry 1's pixel
    points.push_back({0, 0, 0});          // edge pixel
    std::vector<int16_t> labels(points.size(), 0);
    labels.back() = -1;
    const KMeansRun run =
        RunKMeans(Points(points), labels, Points({c.from, {1000, 1000, 1000}}), kDefaultScales, 1);
    std::vector<int> counters;
    for (int i = 1; i <= c.iterations; ++i) counters.push_back(i);
    EXPECT_EQ(run.progress, std::vector<int64_t>(counters.begin(), counters.end())) << c.name;
    counters.push_back(c.iterations);
    EXPECT_EQ(run.err, IterLines(counters)) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(run.pal[a][0], c.result[a]) << c.name << " axis " << a;
      EXPECT_EQ(run.pal[a][1], 1000.0) << c.name;
    }
    std::vector<int32_t> want(c.pixels.size(), 0);
    want.push_back(1);
    want.push_back(1);
    EXPECT_EQ(run.index, want) << c.name;
  }
}

TEST(KMeans, WritesCtimeTexts) {
  const KMeansRun run =
      RunKMeans(Points({{1, 1, 1}, {9, 9, 9}}), {0, 0}, Points({{1, 1, 1}, {9, 9, 9}}));
  // "Www Mmm dd hh:mm:ss yyyy\n": A upper case, a lower case, d digit, s digit or space.
  const char form[] = "Aaa Aaa sd dd:dd:dd dddd\n";
  auto fits = [](char want, char got) {
    switch (want) {
      case 'A': return got >= 'A' && got <= 'Z';
      case 'a': return got >= 'a' && got <= 'z';
      case 'd': return got >= '0' && got <= '9';
      case 's': return got == ' ' || (got >= '0' && got <= '9');
      default: return got == want;
    }
  };
  for (const char* text : {run.startText, run.endText}) {
    ASSERT_EQ(strnlen(text, kTimeTextSize), kTimeTextLength);
    for (size_t i = 0; i < kTimeTextLength; ++i) EXPECT_TRUE(fits(form[i], text[i])) << text;
  }
}

std::string RandLine(double a, double b, double c) {
  char line[128];
  snprintf(line, sizeof line, "RAND de dasita palette = %f %f %f\n", a, b, c);
  return line;
}

// Two identical entries on pixels that share one colour: entry 1 never
// attracts a pixel, so it is drawn anew in every iteration and the loop runs
// into the limit, keeping the centres of the last iteration but one.
TEST(KMeans, ReseedsEmptyEntriesUpToTheLimit) {
  const Planes px = Points({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  const KMeansRun run = RunKMeans(px, {0, 0, 0}, Points({{0, 0, 0}, {0, 0, 0}}));

  srand(1);
  std::string out;
  double last[3] = {0, 0, 0}, kept[3] = {0, 0, 0};
  for (int i = 0; i < kKMeansMaxIterations; ++i) {
    std::copy(last, last + 3, kept);
    last[0] = rand() % 1920;
    last[1] = rand() % 768;
    last[2] = rand() % 1024;
    out += RandLine(last[0], last[1], last[2]);
  }
  EXPECT_EQ(run.out, out);

  std::vector<int> counters;
  for (int i = 1; i <= kKMeansMaxIterations; ++i) counters.push_back(i);
  EXPECT_EQ(run.progress.size(), size_t(kKMeansMaxIterations));
  EXPECT_EQ(run.err, IterLines(counters) +
                         "quorvane: k-means stopped after 1000 iterations without settling\n" +
                         IterLines({kKMeansMaxIterations}));
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(run.pal[a][0], 0.0);
    EXPECT_EQ(run.pal[a][1], kept[a]);
  }
  EXPECT_EQ(run.index, std::vector<int32_t>(3, 0));
}

// The draws come from the run's own generator: the process's rand() state
// changes nothing.
TEST(KMeans, DrawsIgnoreTheProcessRandomState) {
  const Planes px = Points({{0, 0, 0}});
  const Planes start = Points({{0, 0, 0}, {0, 0, 0}});
  const KMeansRun fresh = RunKMeans(px, {0}, start);
  const KMeansRun seeded = RunKMeans(px, {0}, start, kDefaultScales, -1, 777);
  EXPECT_EQ(seeded.out, fresh.out);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(seeded.pal[a], fresh.pal[a]);
}

// The modulus of each axis is scale*256 truncated (saturating); 0 gives 0
// without skipping the draw, and a negative modulus leaves the draw's sign.
TEST(KMeans, ReseedRangeFollowsTheScales) {
  struct Case {
    Scales s;             // r, g, b
    long long m1, m2, m3; // moduli for g, b, r; 0: the value is 0
  };
  const Case cases[] = {
      {{4, 7.5, 3}, 1920, 768, 1024},
      {{4, 0.001, 3}, 0, 768, 1024},
      {{-4, -7.5, 3}, -1920, 768, -1024},
      {{1e300, 1e-300, -1e300}, 0, -2147483648LL, 2147483647},
  };
  for (const Case& c : cases) {
    const KMeansRun run = RunKMeans(Points({{0, 0, 0}}), {0}, Points({{0, 0, 0}, {0, 0, 0}}), c.s);
    srand(1);
    auto draw = [](long long m) {
      const long long d = rand();
      return m == 0 ? 0.0 : double(d % m);
    };
    const double a = draw(c.m1), b = draw(c.m2), d = draw(c.m3);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), RandLine(a, b, d))
        << "scales " << c.s.r << " " << c.s.g << " " << c.s.b;
  }
}

// Random data of several kinds, edge pixels and duplicate entries included:
// the fast assignment must give the plain loop's centres, indices and lines,
// on any number of threads (the largest case splits the colours and the
// sums between them).
TEST(KMeans, FastEqualsReference) {
  std::mt19937 rng(5);
  struct Case {
    Fill fill;
    int n, K;
  };
  const Case cases[] = {{Fill::kUniform, 3000, 24},
                        {Fill::kTies, 2000, 9},
                        {Fill::kHuge, 500, 6},
                        {Fill::kUniform, 400, 2},
                        {Fill::kUniform, 20000, 16}};
  std::uniform_int_distribution<int> label(-1, 4);
  for (const Case& c : cases) {
    Planes px = MakePlanes(rng, c.n, c.fill, 1);
    if (c.fill == Fill::kUniform) // into the range of the random centres
      for (int a = 0; a < 3; ++a)
        for (double& v : px.p[a]) v = (v + 2000.0) / 4.0;
    std::vector<int16_t> labels(c.n);
    for (int16_t& l : labels) l = static_cast<int16_t>(label(rng));
    Planes start;
    for (int k = 0; k < c.K; ++k) {
      const int from = k % 3 == 2 ? rng() % c.n : (k / 3) * 7 % c.n; // repeats give duplicates
      for (int a = 0; a < 3; ++a) start.p[a].push_back(px.p[a][from]);
    }
    KMeansRun ref;
    for (int a = 0; a < 3; ++a) ref.pal[a] = start.p[a];
    ref.index.assign(c.n, -1);
    srand(1);
    CapturedConsole captured;
    RefKMeans(c.n, px.p[0].data(), px.p[1].data(), px.p[2].data(), labels.data(), c.K,
              ref.pal[0].data(), ref.pal[1].data(), ref.pal[2].data(), ref.index.data(),
              kDefaultScales.r, kDefaultScales.g, kDefaultScales.b, captured.console());
    ref.err = captured.err;
    ref.out = captured.out;

    for (int threads : {1, 2, 3, 8}) {
      const KMeansRun fast = RunKMeans(px, labels, start, kDefaultScales, -1, 1, threads);
      const std::string name = "fill " + std::to_string(static_cast<int>(c.fill)) + " K " +
                               std::to_string(c.K) + " threads " + std::to_string(threads);
      EXPECT_EQ(fast.err, ref.err) << name;
      EXPECT_EQ(fast.out, ref.out) << name;
      EXPECT_EQ(fast.index, ref.index) << name;
      for (int a = 0; a < 3; ++a)
        for (int k = 0; k < c.K; ++k)
          EXPECT_EQ(std::memcmp(&fast.pal[a][k], &ref.pal[a][k], sizeof(double)), 0)
              << name << " axis " << a << " entry " << k;
    }
  }
}

} // namespace
