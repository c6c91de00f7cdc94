// Heap tuning of the program (not of the library, whose callers own their heap).
#pragma once

// Sets up the heap for one run's buffers; call first thing in main. Does
// nothing in a build with QUORVANE_PLAIN_HEAP defined.
void PrepareHeap();

// Gives the pages of the heap's free blocks back to the system, where those
// below its top come to more than a few megabytes. The heap
// keeps what is freed for the next buffers, so scratch freed with nothing of
// its kind to follow (the colour numbering's bitmap of each thread, the
// planes once the cut no longer needs them) would stay in the run's peak.
// Does nothing in a build with QUORVANE_PLAIN_HEAP defined.
void GiveBackFreeHeap();
