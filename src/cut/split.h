// Split loop: cuts the participating pixels into irosuu boxes.
#pragma once

#include <cstdint>
#include <functional>

#include "common/colour_key.h"
#include "common/context.h"
#include "cut/stats.h"

struct BoxRecord {
  int32_t count;   // pixels holding the box's label
  int32_t INDEXNO; // the box's label
  double priority; // selection score
};

// Cuts every pixel whose label is not kLabelEdge into irosuu (>= 2) boxes,
// labels 0..irosuu-1, printing the threshold and trace lines and reporting
// each cut as progress. Pixel i has colour id[i] of the ncolours colours
// whose working values are in `colours`; order (null: colour-number order)
// gives each colour a distinct place 0..ncolours-1 in which colours close in
// colour space should come close, for the cut's tables; edgeCount is the number of
// kLabelEdge labels; likeness (one per pixel) is read only when edge is 4,
// and then, with bun 1, overwritten (with the weights the priority gives the
// participating pixels).
// On success writes the final box list (irosuu records), the sum of the
// working values of every box's pixels in pixel order (boxSums, by label)
// and the non-edge count and returns 0; returns 1 when the eigen solver did
// not converge (nothing printed for it). runScratch is scratch of n entries
// (whatever they hold is overwritten). With labelsRead set the caller wants
// no box labels: the labels are read while the cut's layout is made, then
// labelsRead is called (the caller may free them) and they are not touched
// again.
int SplitLoop(int n, const ColourW* colours, int ncolours, const uint32_t* order,
              const uint32_t* id, int16_t* labels, int edgeCount, double* likeness, int irosuu,
              int omh, int bun, double pw, double pw2, double bai, int edge, BoxRecord* finalList,
              Triple* boxSums, int* nonEdgeCount, uint32_t* runScratch, const RunContext& ctx,
              const std::function<void()>& labelsRead = {});
