// The choice of the AVX-512 jumps of RepeatedSums at run time.
#include "cut/repeated_sum.h"

#include <atomic>

namespace {

std::atomic<bool> wideAllowed{true};

#ifdef QUORVANE_WIDE_REPEATS
__attribute__((target("avx512f,avx512dq"))) unsigned JumpsWide(double* s, const double* v, int n,
                                                               uint64_t k) {
  // For n = 3 this is 0b111, so the masked loads touch nothing past s[2] or v[2].
  const __mmask8 lanes = static_cast<__mmask8>((1u << n) - 1);
  __mmask8 ok;
  const __m512d result = repeated_sum_detail::JumpLanes(
      _mm512_maskz_loadu_pd(lanes, s), _mm512_maskz_loadu_pd(lanes, v), k, lanes, &ok);
  // Lanes whose jump failed keep their old sum in memory, because RepeatedSums then redoes them
  // from it.
  _mm512_mask_storeu_pd(s, ok, result);
  return ok;
}
#endif

} // namespace

bool AllowWideRepeatedSums(bool allow) { return wideAllowed.exchange(allow); }

namespace repeated_sum_detail {

WideJumps WideJumpsIfAny() {
#ifdef QUORVANE_WIDE_REPEATS
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  // Relaxed order is enough: the flag publishes no other data, and either path gives the same
  // sums.
  if (has && wideAllowed.load(std::memory_order_relaxed)) return JumpsWide;
#endif
  return nullptr;
}

} // namespace repeated_sum_detail
