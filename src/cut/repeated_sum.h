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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
#define QUORVANE_WIDE_REPEATS 1

// JumpWholeInBinade on the lanes of an AVX-512 register, for the callers
// compiled for it: lane by lane the same integer and double steps. Returns
// S with the jumps made in the lanes of *made (a subset of `lanes`), the
// other lanes as they were.
//
// GCC 12's intrinsics start some results from a self-initialised
// "undefined" register, which its own warning then takes for a read of an
// uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512d JumpLanes(
    __m512d S, __m512d Vin, uint64_t k, __mmask8 lanes, __mmask8* made) {
  const __m512i bits = _mm512_castpd_si512(S);
  const __m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7ff));
  // s normal, and 2^(52-e) and 2^(e-52) both normal doubles.
  __mmask8 ok = _mm512_mask_cmpge_epi64_mask(lanes, biased, _mm512_set1_epi64(1023 - 970));
  ok = _mm512_mask_cmple_epi64_mask(ok, biased, _mm512_set1_epi64(1023 + 1020));
  const __m512d up = _mm512_castsi512_pd(
      _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(1023 + 52 + 1023), biased), 52));
  const __m512d down =
      _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_sub_epi64(biased, _mm512_set1_epi64(52)), 52));
  const __m512d V = _mm512_mul_pd(Vin, up);
  ok = _mm512_mask_cmp_pd_mask(ok, _mm512_abs_pd(V), _mm512_set1_pd(0x1p52), _CMP_LT_OQ);
  ok = _mm512_mask_cmp_pd_mask(ok, _mm512_mul_pd(V, down), Vin, _CMP_EQ_OQ);
  const __m512i t = _mm512_maskz_cvttpd_epi64(ok, V);
  const __mmask8 over = _mm512_cmp_pd_mask(_mm512_cvtepi64_pd(t), V, _CMP_GT_OQ);
  const __m512i Vi = _mm512_mask_sub_epi64(t, over, t, _mm512_set1_epi64(1)); // floor(V)
  const __m512d Vf = _mm512_sub_pd(V, _mm512_cvtepi64_pd(Vi));

  const __m512i one = _mm512_set1_epi64(1);
  const __m512i negative = _mm512_srli_epi64(bits, 63);
  const __mmask8 neg = _mm512_test_epi64_mask(negative, negative);
  const __m512i magnitude =
      _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64((int64_t{1} << 52) - 1)),
                      _mm512_set1_epi64(int64_t{1} << 52));
  const __m512i X = _mm512_mask_sub_epi64(magnitude, neg, _mm512_setzero_si512(), magnitude);

  const __mmask8 tie = _mm512_cmp_pd_mask(Vf, _mm512_set1_pd(0.5), _CMP_EQ_OQ);
  ok &= static_cast<__mmask8>(~(tie & _mm512_test_epi64_mask(X, one))); // s odd: a tie step first
  const __mmask8 roundsUp = _mm512_cmp_pd_mask(Vf, _mm512_set1_pd(0.5), _CMP_GT_OQ);
  const __m512i viOdd = _mm512_and_si512(Vi, one);
  __m512i D = _mm512_mask_add_epi64(Vi, roundsUp, Vi, one);
  D = _mm512_mask_add_epi64(D, tie, Vi, viOdd);

  const __mmask8 above = _mm512_cmp_pd_mask(Vf, _mm512_setzero_pd(), _CMP_GT_OQ);
  constexpr int64_t kTwo52 = int64_t{1} << 52, kTwo53 = int64_t{1} << 53;
  // Negative s: lo = -2^53 + 1 - above, hi = -2^52 - above.
  const __m512i aboveOne = _mm512_maskz_mov_epi64(above, one);
  const __m512i lo = _mm512_mask_sub_epi64(_mm512_set1_epi64(kTwo52), neg,
                                           _mm512_set1_epi64(-kTwo53 + 1), aboveOne);
  const __m512i hi = _mm512_mask_sub_epi64(_mm512_set1_epi64(kTwo53 - 1), neg,
                                           _mm512_set1_epi64(-kTwo52), aboveOne);
  const __m512i P0 = _mm512_add_epi64(X, Vi);
  ok = _mm512_mask_cmpge_epi64_mask(ok, P0, lo);
  ok = _mm512_mask_cmple_epi64_mask(ok, P0, hi);
  const __mmask8 rising = _mm512_cmpgt_epi64_mask(D, _mm512_setzero_si512());
  const __m512i headroom =
      _mm512_mask_sub_epi64(_mm512_sub_epi64(P0, lo), rising, hi, P0); // >= 0 where ok
  const __m512i step = _mm512_abs_epi64(D);
  // (k - 1) * step, exact where its double estimate is well below 2^63.
  const __m512i last = _mm512_set1_epi64(static_cast<int64_t>(k - 1));
  ok = _mm512_mask_cmp_pd_mask(
      ok, _mm512_mul_pd(_mm512_cvtepi64_pd(step), _mm512_set1_pd(static_cast<double>(k - 1))),
      _mm512_set1_pd(0x1p62), _CMP_LT_OQ);
  ok = _mm512_mask_cmple_epi64_mask(ok, _mm512_mullo_epi64(last, step), headroom);
  const __m512i moved =
      _mm512_add_epi64(X, _mm512_mullo_epi64(_mm512_set1_epi64(static_cast<int64_t>(k)), D));
  const __m512d result = _mm512_mul_pd(_mm512_cvtepi64_pd(moved), down); // |X| <= 2^53: exact
  *made = ok;
  return _mm512_mask_blend_pd(ok, S, result);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// JumpWholeInBinade of s[i] by v[i] for every i < n <= 8 on the lanes of
// wide registers; returns the lanes whose jump was made as bits. Null when
// the processor has no such instructions or they are not allowed.
using WideJumps = unsigned (*)(double* s, const double* v, int n, uint64_t k);
WideJumps WideJumpsIfAny();

} // namespace repeated_sum_detail

// Whether RepeatedSums may use the processor's AVX-512 instructions where it
// has them (it may by default); returns the setting before. The sums are the
// same bit for bit either way.
bool AllowWideRepeatedSums(bool allow);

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
  static_assert(N >= 1 && N <= 8);
  if (k == 0) return;
  unsigned done = 0;
  if (const repeated_sum_detail::WideJumps wide = repeated_sum_detail::WideJumpsIfAny()) {
    done = wide(s, v, N, k);
  } else {
    for (int i = 0; i < N; ++i)
      done |= static_cast<unsigned>(repeated_sum_detail::JumpWholeInBinade(s[i], v[i], k)) << i;
  }
  for (int i = 0; i < N; ++i)
    if (!(done >> i & 1)) s[i] = RepeatedSum(s[i], v[i], k);
}
