// Edge classifiers: each writes -1 (edge) or -2 (not an edge) to every label
// and returns the number of edge pixels. Planes are always passed in the order
// R-horizontal, R-vertical, G-horizontal, G-vertical, B-horizontal, B-vertical.
#pragma once

#include <cstdint>

int DetectEdge0(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
int DetectEdge1(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
// Takes the six flag planes instead of the differences.
int DetectEdge2(int n, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
int DetectEdge3(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
// Marks no edge (all labels -2), fills likeness[0..n-1], returns 0.
int DetectEdge4(int n, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels,
                double* likeness);
int DetectEdge5(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
int DetectEdge6(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels);
