// The record of one distinct colour that the stages share: its key and its
// place in the working space.
#pragma once

#include <cstdint>

// One colour in the working space: its W1, W2 and W3 values.
struct ColourW {
  double w1, w2, w3;
};

// Key of a colour: R in bits 16..23, G in 8..15, B in 0..7.
inline uint32_t ColourKey(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} << 16 | uint32_t{g} << 8 | uint32_t{b};
}
