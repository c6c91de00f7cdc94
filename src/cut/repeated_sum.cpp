// The jumps of RepeatedSums on eight lanes at once with AVX-512, chosen at
// run time: lane by lane the integer and double steps of JumpWholeInBinade.
#include "cut/repeated_sum.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

std::atomic<bool> wideAllowed{true};

#if defined(__x86_64__)
#define QUORVANE_WIDE_REPEATS 1

// GCC 12's intrinsics start some results from a self-initialised
// "undefined" register, which its own warning then takes for a read of an
// uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f,avx512dq"))) unsigned JumpsWide(double* s, const double* v, int n,
                                                               uint64_t k) {
  const __mmask8 lanes = static_cast<__mmask8>((1u << n) - 1);
  const __m512d S = _mm512_maskz_loadu_pd(lanes, s);
  const __m512d Vin = _mm512_maskz_loadu_pd(lanes, v);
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
  _mm512_mask_storeu_pd(s, ok, result);
  return ok;
}
#pragma GCC diagnostic pop
#endif

} // namespace

bool AllowWideRepeatedSums(bool allow) { return wideAllowed.exchange(allow); }

namespace repeated_sum_detail {

WideJumps WideJumpsIfAny() {
#ifdef QUORVANE_WIDE_REPEATS
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  if (has && wideAllowed.load(std::memory_order_relaxed)) return JumpsWide;
#endif
  return nullptr;
}

} // namespace repeated_sum_detail
