// The edge stage of the quantizer: filters and classifier chosen by `edge`.
#pragma once

#include <cstdint>

// Runs the gradient filters and the classifier selected by edge (compared as
// unsigned: 0..6 select a mode, anything else runs nothing and leaves labels
// untouched). labels holds hsize*vsize zeros on entry and receives
// kLabelEdge or kLabelKept for every pixel. likeness (hsize*vsize doubles)
// is written only for edge 4 and may be null otherwise. Returns the number
// of edge pixels. Rows are shared out between `threads` threads; nothing
// depends on it.
int EdgeDetect(int hsize, int vsize, const uint8_t* R, const uint8_t* G, const uint8_t* B, int edge,
               int et, int16_t* labels, double* likeness, int threads);
