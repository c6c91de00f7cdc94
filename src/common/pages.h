// Giving the pages of a large buffer back to the system before it is freed.
#pragma once

#include <cstddef>

// Gives back the whole pages inside data[0, bytes), here: for a buffer
// whose contents are no longer needed, about to be freed. The system's own
// release of a large block (the heap's trim, an unmapping) runs on one
// thread, and while it runs it holds up the other threads' mappings; pieces
// released by the threads that used them run side by side. Afterwards the
// bytes read as zero. Does nothing where the system has no such call.
void DropPages(void* data, size_t bytes);

// The same on `threads` threads, in pieces of a page table each (none
// shares a page table, whose lock every freed page takes); nothing on one
// thread or below a size where sharing it out pays, which the heap's trim
// or the unmapping then does.
void DropPagesOnThreads(void* data, size_t bytes, int threads);
