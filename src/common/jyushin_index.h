// JYUSHIN_INDEX ("centroid with index"): one palette colour in working-space
// units with its palette index. The indexed working palette, built by the
// back-conversion and searched by the working-space error diffusion, is an
// array of JYUSHIN_INDEX<double>.
#pragma once

#include <cstdint>

template <typename T>
struct JYUSHIN_INDEX {
  T c1;          // W1 component
  T c2;          // W2 component
  T c3;          // W3 component
  int32_t index; // palette index
};
