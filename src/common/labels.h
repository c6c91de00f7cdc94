// Label-map values other than box numbers. From the first cut on, every
// pixel that is not an edge pixel holds its box number, 0..irosuu-1.
#pragma once

#include <cstdint>

// An edge pixel set aside: it takes part in no statistics, cut or k-means
// step, and gets its palette index only in the final mapping.
inline constexpr int16_t kLabelEdge = -1;
// A pixel the edge stage looked at and kept; the first cut gives it a box.
inline constexpr int16_t kLabelKept = -2;
