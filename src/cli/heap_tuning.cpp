// The program's heap, taken in one piece on large pages at start-up. Only
// speed depends on it: no buffer's contents do. Built without it
// (-DQUORVANE_HEAP_TUNING=OFF), the program runs on the allocator's defaults,
// which rules an allocator change out in one step.
#include "cli/heap_tuning.h"

#ifndef QUORVANE_PLAIN_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// What the heap takes at once, on large pages.
constexpr size_t kHeapReserve = size_t{32} << 20;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// A large page costs about a tenth of a millisecond to clear. Where it
// comes fresh from the host of a virtual machine that took back free memory,
// it costs milliseconds: far more than the small-page faults it saves. A
// few of them, which a run fills anyway, show which kind the system hands
// out now (the one freed last may still be warm); after a slow one the rest
// of the room stays on small pages.
constexpr int kSampledLargePages = 8;
constexpr double kSlowLargePageSeconds = 0.001;

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void KeepLargePagesIfCheap(char* from, char* end) {
  for (int i = 0; i < kSampledLargePages && end - from > static_cast<ptrdiff_t>(kLargePage); ++i) {
    // Filling in a page changes none of its bytes (malloc has written none).
    const double start = Seconds();
    if (madvise(from, kLargePage, MADV_POPULATE_WRITE) != 0) return;
    from += kLargePage;
    if (Seconds() - start > kSlowLargePageSeconds) {
      madvise(from, static_cast<size_t>(end - from), MADV_NOHUGEPAGE);
      return;
    }
  }
}

} // namespace

// A run touches some 20 MB of buffers once each. On 4 KB pages that is about
// 5000 page faults, which cost a small image more than a third of its run;
// so the heap takes its reserve in one piece, keeps what is freed for the next
// buffer instead of giving it back, and asks for large pages (where the
// system gives them only on request) while they are cheap. Buffers above the
// reserve are mapped on their own, as before. Worker threads allocate from the
// same heap rather than from heaps of their own, which would each start on
// small pages (on four threads that was 3000 more page faults for a small
// image); they allocate little and seldom, so sharing one costs them nothing
// measurable.
void PrepareHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapReserve));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kHeapReserve));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapReserve));
  mallopt(M_ARENA_MAX, 1);
  // A block larger than the start-up heap's free end grows the heap by the
  // reserve; volatile keeps the pair from being optimised away.
  constexpr size_t kBlock = size_t{1} << 20;
  char* const before = static_cast<char*>(sbrk(0));
  void* volatile block = malloc(kBlock);
  char* const at = static_cast<char*>(block);
  free(block);
  char* const after = static_cast<char*>(sbrk(0));
  // Nothing more where the heap did not grow in place (another allocator, or
  // no room for the break to move): the block came from elsewhere.
  char* const kFailed = reinterpret_cast<char*>(-1);
  if (!at || before == kFailed || after == kFailed || after <= before || at + kBlock > after)
    return;
  // Large pages from the first 2 MB boundary past everything malloc has
  // written (the free end's header after the block): a large page can only
  // come to a stretch where no small page is yet. Which boundary that is
  // depends on where the system put the heap.
  constexpr size_t kHeader = 64;
  char* const from = reinterpret_cast<char*>(
      (reinterpret_cast<uintptr_t>(at) + kBlock + kHeader + kLargePage - 1) & ~(kLargePage - 1));
  if (after <= from) return;
  madvise(from, static_cast<size_t>(after - from), MADV_HUGEPAGE);
  KeepLargePagesIfCheap(from, after);
  // A block that is never touched nor freed fills the heap's free end up to
  // there, so that the buffers that follow (the image's planes first) lie on
  // large pages.
  void* volatile filler = malloc(static_cast<size_t>(from - at) - kHeader);
  (void)filler;
}

// A trim also hands back the heap's top, with the large pages taken at
// start-up, and splits the large pages under the free blocks it gives back;
// the buffers that follow then fault their pages in again, small. For the
// few megabytes a small image frees (its planes) that cost the run a sixth
// of its time, and saved less memory than it is worth: the heap keeps them.
constexpr size_t kTrimmedFreeBlocks = size_t{4} << 20;

void GiveBackFreeHeap() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  const struct mallinfo2 heap = mallinfo2();
  if (heap.fordblks - heap.keepcost <= kTrimmedFreeBlocks) return;
#endif
  malloc_trim(0);
}

#else
void PrepareHeap() {}
void GiveBackFreeHeap() {}
#endif
