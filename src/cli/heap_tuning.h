// Heap tuning of the program (not of the library, whose callers own their heap).
#pragma once

// Sets up the heap for one run's buffers; call first thing in main. Does
// nothing in a build with QUORVANE_PLAIN_HEAP defined.
void PrepareHeap();
