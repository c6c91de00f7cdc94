// Gradient filters on integer copies of the byte planes.
#pragma once

#include <cstdint>
#include <vector>

// Newly allocated copy of src[0..count-1], each element converted to To.
template <typename To, typename From>
std::vector<To> DuplicateCast(uint64_t count, const From* src) {
  return std::vector<To>(src, src + count);
}

// Index actually read for coordinate i on an axis of length N: 1 for -1,
// 2*(N-1)-i for i >= N. On an axis of length 1 the missing neighbour is the
// pixel itself (0), so responses across that axis are 0.
int Mirror(int i, int N);

// Add the 3x3 Sobel response of every pixel of src to dst (dst accumulates).
void SobelFilterHorizontal(int hsize, int vsize, const int* src, int* dst);
void SobelFilterVertical(int hsize, int vsize, const int* src, int* dst);

// Store |right - left| (horizontal) or |above - below| (vertical) in diff and
// 1 in flag where that difference is >= et, else 0.
void PrewitAbsoluteFilterHorizontal(int hsize, int vsize, int et, const int* src,
                                    int* diff, int* flag);
void PrewitAbsoluteFilterVertical(int hsize, int vsize, int et, const int* src,
                                  int* diff, int* flag);
