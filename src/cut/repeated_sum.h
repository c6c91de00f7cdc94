// The running sum `for (k times) s += v;` without making the k additions one
// by one: the result has every bit the loop would give.
//
// While s stays in one binade [2^e, 2^(e+1)) (either sign), every double
// there is a multiple of u = 2^(e-52), so rounding s + v to the nearest
// double adds the same multiple of u each time: v rounded to the grid of u.
// Only a tie (v an odd multiple of u/2) depends on s: the even neighbour wins,
// so after at most one step s is an even multiple of u and stays one. The
// loop below jumps over all the additions that keep the exact sum in the
// binade, working on the significands as integers, and adds one by one
// where that cannot be shown (a v not much smaller than s, non-finite
// values, and the single step that leaves a binade). Zero and subnormal sums
// and increments sit on one grid of their own, and a zero increment changes
// nothing after its first addition.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace repeated_sum_detail {

// k additions of v starting from s where s is normal and |v| < |s|, one
// binade at most; returns the number of additions made (0 when the jump is
// not possible from this s), s updated.
inline uint64_t JumpInBinade(double& s, double v, uint64_t k) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // 2^(52-e) and 2^(e-52) must both be normal doubles.
  if (biased < 1023 - 970 || biased > 1023 + 1020) return 0;
  const int e = biased - 1023;
  const double up = std::bit_cast<double>(static_cast<uint64_t>(1023 + 52 - e) << 52);
  const double down = std::bit_cast<double>(static_cast<uint64_t>(1023 - 52 + e) << 52);
  // v in units of u, exactly (scaling by a power of two; checked back when it
  // scales down, where a result below the normal range would round).
  const double V = v * up;
  if (!(std::fabs(V) < 0x1p52) || V * down != v) return 0;
  int64_t Vi = static_cast<int64_t>(V); // truncation; made a floor below
  if (static_cast<double>(Vi) > V) --Vi;
  const double Vf = V - static_cast<double>(Vi); // exact, in [0, 1)

  const bool negative = (bits >> 63) != 0;
  int64_t X = static_cast<int64_t>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
  if (negative) X = -X;

  // Increment of the significand per addition.
  int64_t D;
  if (Vf == 0.5) {
    if (X & 1) return 0; // one addition first makes s even
    D = (Vi & 1) ? Vi + 1 : Vi;
  } else {
    D = Vf > 0.5 ? Vi + 1 : Vi;
  }

  // Addition i (from X + i*D) rounds on the grid of u while the exact sum
  // X + i*D + V lies in the binade: with P = X + i*D + Vi an integer and
  // Vf in [0, 1), that is lo <= P <= hi.
  constexpr int64_t kTwo52 = int64_t{1} << 52, kTwo53 = int64_t{1} << 53;
  int64_t lo, hi;
  if (!negative) {
    lo = kTwo52;
    hi = kTwo53 - 1;
  } else {
    lo = Vf > 0 ? -kTwo53 : -kTwo53 + 1;
    hi = Vf > 0 ? -kTwo52 - 1 : -kTwo52;
  }
  const int64_t P0 = X + Vi;
  if (P0 < lo || P0 > hi) return 0;
  if (D == 0) return k; // every addition leaves s as it is

  // Additions 0..j-1 all stay in the binade; P moves monotonically.
  uint64_t j;
  const int64_t headroom = D > 0 ? hi - P0 : P0 - lo; // >= 0
  const int64_t step = D > 0 ? D : -D;
  const uint64_t last = static_cast<uint64_t>(headroom / step); // last valid i
  j = last >= k - 1 ? k : last + 1;
  X += static_cast<int64_t>(j) * D;
  s = static_cast<double>(X) * down; // |X| <= 2^53: exact
  return j;
}

// k additions of v starting from s where both are zero or subnormal and v is
// not zero: every sum up to 2^53 units of the smallest subnormal (which
// reaches into the lowest binade of normal numbers, on the same grid) is
// exact, so the additions are integer ones. Returns the number made, at
// least one, s updated.
inline uint64_t JumpOnFinestGrid(double& s, double v, uint64_t k) {
  constexpr int64_t kTwo53 = int64_t{1} << 53;
  // Scaled by 2^1074 in two exact steps: 2^1074 is no double.
  const int64_t S = static_cast<int64_t>(s * 0x1p970 * 0x1p104);
  const int64_t V = static_cast<int64_t>(v * 0x1p970 * 0x1p104);
  const int64_t headroom = V > 0 ? (kTwo53 - 1) - S : (kTwo53 - 1) + S;     // >= 2^52 - 1
  const uint64_t most = static_cast<uint64_t>(headroom / (V > 0 ? V : -V)); // >= 1, as |V| < 2^52
  const uint64_t j = most < k ? most : k;
  // An exact sum of zero after an addition of opposite signs is +0.
  s = static_cast<double>(S + static_cast<int64_t>(j) * V) *
      std::numeric_limits<double>::denorm_min();
  return j;
}

// JumpInBinade for all k additions at once, or none: true when it made them
// (s updated), false when it could not show that they all stay in s's
// binade, or s first needs a tie step (s as it was). The same arithmetic
// with selects in place of branches: the signs and fractions of a sweep's
// values are as good as random, and a mispredicted branch costs more than
// the whole jump. k >= 1.
inline bool JumpWholeInBinade(double& s, double v, uint64_t k) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // s normal, and 2^(52-e) and 2^(e-52) both normal doubles.
  if (biased < 1023 - 970 || biased > 1023 + 1020) return false;
  const int e = biased - 1023;
  const double up = std::bit_cast<double>(static_cast<uint64_t>(1023 + 52 - e) << 52);
  const double down = std::bit_cast<double>(static_cast<uint64_t>(1023 - 52 + e) << 52);
  const double V = v * up;
  if (!(std::fabs(V) < 0x1p52) || V * down != v) return false;
  const int64_t t = static_cast<int64_t>(V);
  const int64_t Vi = t - static_cast<int64_t>(static_cast<double>(t) > V); // floor(V)
  const double Vf = V - static_cast<double>(Vi);                           // in [0, 1)

  const int64_t negative = static_cast<int64_t>(bits >> 63);
  const int64_t magnitude =
      static_cast<int64_t>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
  const int64_t X = (magnitude ^ -negative) + negative; // negated when s is

  const int64_t tie = Vf == 0.5;
  if (tie & X) return false; // one addition first makes s even
  const int64_t D = Vi + (tie ? (Vi & 1) : static_cast<int64_t>(Vf > 0.5));

  constexpr int64_t kTwo52 = int64_t{1} << 52, kTwo53 = int64_t{1} << 53;
  const int64_t above = Vf > 0, sign = -negative; // all ones for a negative s
  const int64_t lo = kTwo52 ^ ((kTwo52 ^ (-kTwo53 + 1 - above)) & sign);
  const int64_t hi = (kTwo53 - 1) ^ (((kTwo53 - 1) ^ (-kTwo52 - above)) & sign);
  const int64_t P0 = X + Vi;
  if (P0 < lo || P0 > hi) return false;
  const uint64_t headroom = static_cast<uint64_t>(D > 0 ? hi - P0 : P0 - lo);
  const uint64_t step = static_cast<uint64_t>(D > 0 ? D : -D);
  // The last addition, k - 1 steps on, still in the binade.
  uint64_t reach;
  if (__builtin_mul_overflow(k - 1, step, &reach) || reach > headroom) return false;
  s = static_cast<double>(X + static_cast<int64_t>(k) * D) * down; // |X| <= 2^53: exact
  return true;
}

} // namespace repeated_sum_detail

// s + v + v + ... (k additions, each rounded to double, left to right).
inline double RepeatedSum(double s, double v, uint64_t k) {
  // Below this count the additions themselves are cheaper than the jump.
  constexpr uint64_t kPlainCount = 12;
  if (k == 0) return s;
  // Adding a zero once more changes no bit: the first addition fixes the
  // sign of a zero sum, and any other sum stays as it is.
  if (v == 0) return s + v;
  while (k > 0) {
    if (k > kPlainCount && std::fabs(s) < std::numeric_limits<double>::min() &&
        std::fabs(v) < std::numeric_limits<double>::min()) {
      k -= repeated_sum_detail::JumpOnFinestGrid(s, v, k);
      continue;
    }
    if (k > kPlainCount && std::isnormal(s)) {
      uint64_t done = repeated_sum_detail::JumpInBinade(s, v, k);
      if (done > 0) {
        k -= done;
        continue;
      }
    } else if (k <= kPlainCount) {
      for (; k > 0; --k) s += v;
      return s;
    }
    s += v;
    --k;
  }
  return s;
}

// RepeatedSum(s[i], v[i], k) for every i < N. The common case, all k
// additions within the binade of a sum that has grown well past the
// increment, is taken for all of them side by side (their steps are
// independent, so they overlap); the others go one by one.
template <int N>
inline void RepeatedSums(double* s, const double* v, uint64_t k) {
  if (k == 0) return;
  bool done[N];
  for (int i = 0; i < N; ++i) done[i] = repeated_sum_detail::JumpWholeInBinade(s[i], v[i], k);
  for (int i = 0; i < N; ++i)
    if (!done[i]) s[i] = RepeatedSum(s[i], v[i], k);
}
