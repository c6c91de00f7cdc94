// The edge stage written plane by plane, as plainly as it reads: integer
// copies of the byte planes, six gradient planes and six flag planes from
// the two filter families, then one classifier over them. The stage's
// one-pass route must reproduce it bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace ref {

// Newly allocated copy of src[0..count-1], each element converted to To.
template <typename To, typename From>
std::vector<To> DuplicateCast(uint64_t count, const From* src) {
  return std::vector<To>(src, src + count);
}

// Add the 3x3 Sobel response of every pixel of src to dst (dst accumulates).
void SobelFilterHorizontal(int hsize, int vsize, const int* src, int* dst);
void SobelFilterVertical(int hsize, int vsize, const int* src, int* dst);

// Store |right - left| (horizontal) or |above - below| (vertical) in diff and
// 1 in flag where that difference is >= et, else 0.
void PrewitAbsoluteFilterHorizontal(int hsize, int vsize, int et, const int* src, int* diff,
                                    int* flag);
void PrewitAbsoluteFilterVertical(int hsize, int vsize, int et, const int* src, int* diff,
                                  int* flag);

// Classifiers: each writes kLabelEdge or kLabelKept to every label and
// returns the number of edge pixels. Planes are always passed in the order
// R-horizontal, R-vertical, G-horizontal, G-vertical, B-horizontal, B-vertical.
int DetectEdge0(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels);
int DetectEdge1(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels);
// Takes the six flag planes instead of the differences.
int DetectEdge2(int n, const int* rh, const int* rv, const int* gh, const int* gv, const int* bh,
                const int* bv, int16_t* labels);
int DetectEdge3(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels);
// Marks no edge (every label kLabelKept), fills likeness[0..n-1], returns 0.
int DetectEdge4(int n, const int* rh, const int* rv, const int* gh, const int* gv, const int* bh,
                const int* bv, int16_t* labels, double* likeness);
int DetectEdge5(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels);
int DetectEdge6(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels);

// The whole stage, buffer for buffer, with the contract of ::EdgeDetect.
int EdgeDetect(int hsize, int vsize, const uint8_t* R, const uint8_t* G, const uint8_t* B, int edge,
               int et, int16_t* labels, double* likeness);

} // namespace ref
