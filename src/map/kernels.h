// The error-diffusion kernels, one table for every diffusion: cells
// (dx, dy, weight) with their divisor, indexed by dither.
#pragma once

struct KernelCell {
  int dx, dy, weight;
};

struct Kernel {
  int divisor;
  int rows;   // error rows kept: the current image row and those below it
  int margin; // cells on each side that catch errors pushed past a border
  int cells;
  KernelCell cell[12];
};

// Indexed by dither; the last entry (no cells) serves any other value, which
// then maps each pixel's own colour without diffusion.
constexpr Kernel kKernels[5] = {
    // Floyd-Steinberg
    {16, 2, 1, 4, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    // Sierra Lite
    {4, 2, 1, 3, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}},
    // Stucki
    {42,
     3,
     2,
     12,
     {{1, 0, 8},
      {2, 0, 4},
      {-2, 1, 2},
      {-1, 1, 4},
      {0, 1, 8},
      {1, 1, 4},
      {2, 1, 2},
      {-2, 2, 1},
      {-1, 2, 2},
      {0, 2, 4},
      {1, 2, 2},
      {2, 2, 1}}},
    // Jarvis-Judice-Ninke
    {48,
     3,
     2,
     12,
     {{1, 0, 7},
      {2, 0, 5},
      {-2, 1, 3},
      {-1, 1, 5},
      {0, 1, 7},
      {1, 1, 5},
      {2, 1, 3},
      {-2, 2, 1},
      {-1, 2, 3},
      {0, 2, 5},
      {1, 2, 3},
      {2, 2, 1}}},
    {1, 1, 0, 0, {}},
};

// Added to the strength before it divides the kernel's divisor, so that a
// strength of 0 still gives a finite divisor (and carries almost no error).
constexpr double kStrengthGuard = 0.0000001;
