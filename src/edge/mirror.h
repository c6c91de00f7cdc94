// The border rule of the gradient filters.
#pragma once

// Index actually read for coordinate i on an axis of length N: 1 for -1,
// 2*(N-1)-i for i >= N, so the border pixel itself is not repeated. On an
// axis of length 1 the missing neighbour is the pixel itself (0), so
// responses across that axis are 0.
inline int Mirror(int i, int N) {
  if (N <= 1) return 0;
  if (i < 0) return 1;
  if (i >= N) return 2 * (N - 1) - i;
  return i;
}
