#include "common/crand.h"

void CRand::Seed(unsigned seed) {
  if (seed == 0) seed = 1;
  // The words follow x -> 16807·x mod (2^31 - 1), Schrage's way so that no
  // product overflows; a seed of 2^31 or more enters as a negative 32-bit
  // word, and the arithmetic below keeps the C library's result for it too.
  int32_t word = int32_t(seed);
  state_[0] = uint32_t(word);
  for (int i = 1; i < kWords; ++i) {
    const int64_t hi = word / 127773;
    const int64_t lo = word % 127773;
    word = int32_t(16807 * lo - 2836 * hi);
    if (word < 0) word += 2147483647;
    state_[i] = uint32_t(word);
  }
  front_ = kSeparation;
  rear_ = 0;
  // The first ten rounds of the state are mixed away unseen.
  for (int i = 0; i < 10 * kWords; ++i) Next();
}
