// A pseudo-random generator that draws the same numbers as the C library's
// rand() after srand(seed): an additive feedback generator over 31 words,
// x[i] = x[i-31] + x[i-3] modulo 2^32, giving x[i] >> 1. A plain value owned
// by its user, so runs in different threads never share a sequence.
#pragma once

#include <cstdint>

class CRand {
 public:
  // The state of a program that never calls srand(), which equals srand(1).
  CRand() { Seed(1); }
  explicit CRand(unsigned seed) { Seed(seed); }

  // As srand(seed); a seed of 0 is taken as 1.
  void Seed(unsigned seed);

  // The next value in [0, 2^31 - 1], as rand().
  int Next() {
    const uint32_t v = state_[front_] += state_[rear_];
    front_ = front_ == kWords - 1 ? 0 : front_ + 1;
    rear_ = rear_ == kWords - 1 ? 0 : rear_ + 1;
    return int(v >> 1);
  }

  static constexpr int kMax = 2147483647; // RAND_MAX

 private:
  static constexpr int kWords = 31;
  static constexpr int kSeparation = 3;
  uint32_t state_[kWords];
  int front_, rear_;
};
