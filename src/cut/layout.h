// The participating pixels as the cut sees them: per pixel its colour
// number, each box's pixels one range of the run in pixel order; and the
// colours that occur, each box's colours one range of a colour list. Every
// sum over a run adds its terms in pixel order, as a scan of the label map
// would, while everything that depends on a colour alone (centring, rotation,
// products, powers, the side of a cut) is worked out once per colour.
//
// The scratch a cut needs lives here too, in arrays indexed like the data: a
// box uses only the entries of its own pixels, colours and positions, so
// disjoint boxes can be cut side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/colour_key.h"
#include "common/uninitialised.h"
#include "cut/projection_sort.h"
#include "cut/side_work.h"

// A colour's six centred products about its box's mean and its squared
// distance, as a priority pass would work them out for each of its pixels.
struct alignas(64) ColourProducts {
  double p[8]; // d1*d1, d1*d2, d1*d3, d2*d2, d2*d3, d3*d3, (d1*d1 + d2*d2) + d3*d3, 0
};

// Colours have numbers of the cut's own here, 0..(participating colours)-1.
struct CutLayout {
  std::vector<ColourW> values;   // by colour number: its working values
  const ColourW* w = nullptr;    // values.data()
  std::vector<uint32_t> localOf; // by the image's colour number: the cut's
  SideWork spread;               // threads the passes over large boxes may use
  // By colour number.
  std::vector<uint32_t> count; // participating pixels of the colour
  std::vector<uint8_t> side;   // scratch: 1 when the colour moves in its box's cut
  std::vector<int32_t> mark;   // scratch of the threshold on real projections
  std::vector<double> term;    // scratch: the colour's power in measure 1
  // Scratch of the priority passes, kept only where colours have many pixels.
  std::vector<ColourProducts, Uninitialised<ColourProducts>> products;
  // By position in the colour list.
  std::vector<uint32_t> colours;  // the participating colours
  std::vector<uint32_t> spare;    // scratch for splitting the list
  std::vector<double> x, y, z;    // scratch: rotated coordinates
  std::vector<int> rounded;       // scratch: rounded projections
  std::vector<uint32_t> pixelsAt; // scratch: the colour's pixel count
  std::vector<ColourPoint> pts;   // scratch: the sort by projection, two entries a position
  // Scratch: the scatter's terms in the order of that sort (written before
  // they are read).
  std::vector<ScatterPoint, Uninitialised<ScatterPoint>> points;
  // By participating pixel.
  std::vector<uint32_t, Uninitialised<uint32_t>> run; // the pixel's colour number
  uint32_t* runScratch = nullptr;                     // the second buffer of runs (BoxSpan)
  double* weight = nullptr;          // the pixel's priority weight, when priorities weigh pixels
  std::vector<double> weightScratch; // the second buffer of weights (same condition)
};

// Where a box lies in the layout. Its run lies in one of two buffers, run
// and runScratch (its weights likewise in weight and weightScratch), at the
// same positions in either; the other buffer's entries there are the box's
// scratch. A cut split on several threads writes both parts straight to the
// other buffer, so that nothing is copied back.
struct BoxSpan {
  int32_t run = 0, pixels = 0;   // its run: run[run .. run + pixels)
  int32_t list = 0, colours = 0; // its colours: colours[list .. list + colours)
  int32_t buffer = 0;            // 1: the run is in runScratch
};

// The box's run, or with `other` its scratch in the other buffer.
inline uint32_t* RunOf(CutLayout& L, const BoxSpan& b, bool other = false) {
  return ((b.buffer != 0) != other ? L.runScratch : L.run.data()) + b.run;
}
inline const uint32_t* RunOf(const CutLayout& L, const BoxSpan& b) {
  return (b.buffer != 0 ? L.runScratch : L.run.data()) + b.run;
}
// The weights of the box's pixels in run order, or with `other` their
// scratch (null when the layout keeps no weights).
inline double* WeightOf(CutLayout& L, const BoxSpan& b, bool other = false) {
  if (!L.weight) return nullptr;
  return ((b.buffer != 0) != other ? L.weightScratch.data() : L.weight) + b.run;
}
inline const double* WeightOf(const CutLayout& L, const BoxSpan& b) {
  if (!L.weight) return nullptr;
  return (b.buffer != 0 ? L.weightScratch.data() : L.weight) + b.run;
}
