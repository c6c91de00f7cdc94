#include "common/pages.h"

#include <algorithm>
#include <cstdint>

#include "common/parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Below this the release costs less than sharing it out.
constexpr size_t kSharedDropBytes = size_t(4) << 20;
// A piece: the memory one page table maps.
constexpr uintptr_t kPiece = uintptr_t(2) << 20;

// The whole pages inside data[0, bytes): [*begin, *end), empty when none.
bool WholePages(void* data, size_t bytes, uintptr_t* begin, uintptr_t* end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || !data) return false;
  const uintptr_t mask = uintptr_t(page) - 1;
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  *begin = (at + mask) & ~mask;
  *end = (at + bytes) & ~mask;
  return *end > *begin;
#else
  (void)data, (void)bytes, (void)begin, (void)end;
  return false;
#endif
}

void Drop(uintptr_t begin, uintptr_t end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // Only a hint: pages that stay are freed with the buffer.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)begin, (void)end;
#endif
}

} // namespace

void DropPagesOnThreads(void* data, size_t bytes, int threads) {
  uintptr_t begin, end;
  if (threads <= 1 || bytes < kSharedDropBytes || !WholePages(data, bytes, &begin, &end)) return;
  // Piece 0 up to the first page-table boundary, the others a table each.
  const uintptr_t first = std::min(end, (begin + kPiece - 1) & ~(kPiece - 1));
  const int64_t pieces = 1 + int64_t((end - first + kPiece - 1) / kPiece);
  ParallelParts(threads, pieces, [&](int64_t p) {
    if (p == 0) return Drop(begin, first);
    const uintptr_t from = first + uintptr_t(p - 1) * kPiece;
    Drop(from, std::min(end, from + kPiece));
  });
}
