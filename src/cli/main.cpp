// quorvane: reduces the colours of a 24-bit BMP.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "cli/run.h"

namespace {

// Room the heap takes at once, on large pages.
constexpr size_t kHeapRoom = size_t{32} << 20;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// A run touches some 20 MB of buffers once each. On 4 KB pages that is about
// 5000 page faults, which cost a small image more than half its run; so the
// heap takes its room in one piece, keeps what is freed for the next buffer
// instead of giving it back, and asks for large pages (where the system gives
// them only on request). Buffers above the room are mapped on their own, as
// before.
void PrepareHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapRoom));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kHeapRoom));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapRoom));
  char* const before = static_cast<char*>(sbrk(0));
  // A block larger than the start-up heap's free end grows the heap by the
  // room; volatile keeps the pair from being optimised away.
  void* volatile block = malloc(size_t{1} << 20);
  free(block);
  char* const after = static_cast<char*>(sbrk(0));
  if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1)) return;
  char* const from = reinterpret_cast<char*>(
      (reinterpret_cast<uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1));
  if (after > from) madvise(from, static_cast<size_t>(after - from), MADV_HUGEPAGE);
}

} // namespace

int main(int argc, char** argv) {
  PrepareHeap();
  return quorvane_main(argc, argv);
}
