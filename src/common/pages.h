// Giving the pages of a large buffer back to the system before it is freed.
#pragma once

#include <cstddef>

// Gives back the whole pages inside data[0, bytes) on `threads` threads,
// for a buffer whose contents are no longer needed, about to be freed. The
// system's own release of a large block (the heap's trim, an unmapping)
// runs on one thread, and while it runs it holds up the other threads'
// mappings; here each piece is a page table's worth, so that no two threads
// wait for the same table's lock. Afterwards the bytes read as zero. Does
// nothing on one thread, below a size where sharing it out pays (the trim
// or the unmapping then does it), or where the system has no such call.
void DropPagesOnThreads(void* data, size_t bytes, int threads);
