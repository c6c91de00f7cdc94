// The generator against the C library's own rand(): from a fresh process,
// after srand() with ordinary, zero and large seeds, and after reseeding.
#include "common/crand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Index of the first draw where the generator leaves rand(), or -1.
int FirstMismatch(CRand& g, int count) {
  for (int i = 0; i < count; ++i)
    if (g.Next() != rand()) return i;
  return -1;
}

TEST(CRand, FollowsRandForAMillionDrawsAfterEachSeed) {
  for (unsigned seed : {1u, 0u, 2u, 42u, 12345u, 127773u, 2147483646u, 2147483647u, 2147483648u,
                        3000000000u, 4294967295u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srand(seed);
    CRand g(seed);
    EXPECT_EQ(FirstMismatch(g, 1000000), -1);
  }
}

TEST(CRand, ReseedingMidSequenceStartsTheNewSequence) {
  CRand g;
  srand(1);
  ASSERT_EQ(FirstMismatch(g, 1000), -1);
  for (unsigned seed : {7u, 0u, 1u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srand(seed);
    g.Seed(seed);
    EXPECT_EQ(FirstMismatch(g, 100000), -1);
  }
}

TEST(CRand, ZeroSeedIsOneAndCopiesContinueIndependently) {
  CRand zero(0), one(1), fresh;
  for (int i = 0; i < 1000; ++i) {
    const int v = one.Next();
    ASSERT_EQ(zero.Next(), v) << i;
    ASSERT_EQ(fresh.Next(), v) << i;
  }
  CRand copy = one;
  const int a = one.Next(), b = one.Next();
  EXPECT_EQ(copy.Next(), a);
  EXPECT_EQ(copy.Next(), b);
}

// rand() in a process that never called srand(), read from a helper program
// so that nothing in this process has drawn from it before.
TEST(CRand, DefaultStateIsThatOfAnUnseededProcess) {
  FILE* pipe = popen("'" FRESH_RAND_BINARY "' 2000", "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<int> drawn;
  for (int v; std::fscanf(pipe, "%d", &v) == 1;) drawn.push_back(v);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_EQ(drawn.size(), 2000u);
  CRand g;
  for (size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(g.Next(), drawn[i]) << i;
}

} // namespace
