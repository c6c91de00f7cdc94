// Straightforward versions of the mappings and of k-means, written for
// clarity rather than speed: the fast library code must match them exactly.
// Also the random fixtures the comparisons run on.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "common/console.h"
#include "common/jyushin_index.h"

void RefDithering(int n, const double* plane1, const double* plane2, const double* plane3, int K,
                  const double* pal1, const double* pal2, const double* pal3, int32_t* index);

void RefDithering1(int hsize, int vsize, int dither, double per, const uint8_t* R, const uint8_t* G,
                   const uint8_t* B, int K, const uint8_t* palR, const uint8_t* palG,
                   const uint8_t* palB, int32_t* index);

void RefDithering2(int hsize, int vsize, int dither, double per, const double* planeA,
                   const double* planeB, const double* planeC, int K,
                   const JYUSHIN_INDEX<double>* records, int32_t* index);

// Without the time texts and the progress reports.
void RefKMeans(int n, const double* W1, const double* W2, const double* W3, const int16_t* labels,
               int K, double* W1pal, double* W2pal, double* W3pal, int32_t* index, double r,
               double g, double b, const Console& console);

// The error kernels as weight grids: rows from the current one down, columns
// centred on the pixel (column 2 of 5); 0 marks no cell.
struct RefKernel {
  int divisor;
  int weight[3][5];
};
extern const RefKernel kRefKernels[4];

// Three planes of values of one kind.
enum class Fill {
  kUniform, // spread doubles over a wide range
  kTies,    // a few halves: exact duplicates and equal distances abound
  kHuge,    // magnitudes near the largest double: distances overflow
};

struct Planes {
  std::vector<double> p[3];
};

// n values per plane; axis `wide` gets a ten times wider range than the
// others, and runs of repeated colours appear now and then.
Planes MakePlanes(std::mt19937& rng, int n, Fill fill, int wide);
