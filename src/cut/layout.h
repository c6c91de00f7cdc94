// The participating pixels as the cut sees them: the colours they have, in
// slots, each box's colours one range of slots; and per pixel its slot, each
// box's pixels one run in pixel order. Every sum over a run adds its terms in
// pixel order, as a scan of the label map would, while everything that
// depends on a colour alone (centring, rotation, products, powers) is worked
// out once per slot.
#pragma once

#include <cstdint>
#include <vector>

#include "color/colours.h"

struct CutLayout {
  // Per slot.
  std::vector<ColourW> w;       // the colour's working values
  std::vector<uint32_t> count;  // its participating pixels
  std::vector<uint32_t> colour; // its colour number
  // Per participating pixel.
  std::vector<uint32_t> run;  // the pixel's slot
  std::vector<int32_t> pixel; // the pixel's index, kept only when priorities weigh pixels
  std::vector<double> weight; // per pixel index: its priority weight (same condition)
};

// Where a box lies in the layout.
struct BoxSpan {
  int32_t run = 0, pixels = 0;   // its run: run[run .. run + pixels)
  int32_t slot = 0, colours = 0; // its slots: slot .. slot + colours - 1
};
