// K-means refinement of the working palette.
#pragma once

#include <cstdint>

// Lloyd iterations over the pixels whose label is not -1, starting from
// W1pal/W2pal/W3pal (K entries, refined in place). Writes index[] of those
// pixels, the ctime() texts of its start and end into startText and endText
// (32 bytes each), "%d iter\n" lines on standard error and one
// "RAND de dasita palette = %f %f %f\n" line per reseeded entry on standard
// output. Stops after kKMeansMaxIterations iterations at most.
void KMeans(int n, const double* W1, const double* W2, const double* W3,
            const int16_t* labels, int K, double* W1pal, double* W2pal,
            double* W3pal, int32_t* index, double r, double g, double b,
            char* startText, char* endText);

inline constexpr int kKMeansMaxIterations = 1000;
