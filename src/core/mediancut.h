// The quantizer: one call runs every stage from the byte planes to the palette
// and the index map.
#pragma once

#include <cstdint>
#include <functional>

#include "common/context.h"

// Stages beside the original ones, each off by default.
struct ExtraStages {
  // A colour covering at least this percentage of the pixels gets a palette
  // entry of its own before the pixels are mapped (KeepLargeColours); 0: none.
  double keep_area = 0;
};

// Reduces the hsize x vsize image in R, G, B (changed in place by the
// low-pass filter and the dark clamp) to irosuu colours: fills index
// (hsize*vsize entries, 0..irosuu-1) and palR/palG/palB (irosuu entries).
// kmStart/kmEnd (32 bytes) receive the k-means start and end times when
// kmon is 1. div and timeValue are not read. releasePlanes, when set, is
// called once R, G and B are read no more (after the edge detection, unless
// the diffusion in RGB reads them): the caller may free them then. Settings are expected to have
// passed check_values. Prints through ctx. Ends the run (throws RunEnd) when the eigen solver fails
// or the settings make the working colours non-finite. The settings come one by one, in a fixed
// order; RunMedianCut (core/quantize.h) passes them from the settings record.
void MedianCut(int32_t hsize, int32_t vsize, uint8_t* R, uint8_t* G, uint8_t* B, int32_t* index,
               uint8_t* palR, uint8_t* palG, uint8_t* palB, int32_t edge, int32_t et, int32_t edon,
               int32_t kmon, double r, double g, double b, double gamma, int32_t omh,
               int32_t hasyori, int32_t dither, int32_t cs, double per, int32_t div, double pw,
               double pw2, double t, double a, double rgamma, double bgamma, double ygamma,
               int32_t bun, int32_t lpfon, double bai, double lpfk, int32_t irosuu, char* kmStart,
               char* kmEnd, int64_t timeValue, const RunContext& ctx, const ExtraStages& extra = {},
               const std::function<void()>& releasePlanes = {});

// Upper estimate of the memory a run of MedianCut takes at its peak for an
// hsize x vsize image with these settings, in bytes: its own buffers and the
// caller's index map and planes, these counted only while the run reads them
// when the caller gives them back (ImagePlanes::release) and planesKept is
// false.
uint64_t MedianCutBytes(int32_t hsize, int32_t vsize, int32_t omh, int32_t edge, int32_t edon,
                        bool planesKept);

// Ends the run (RunEnd) with the reason these settings give working colours
// that are not finite numbers. Later stages convert working values to
// integers and compare them; such a value would make the palette meaningless.
[[noreturn]] void NonFiniteWorkingValues(int cs, double a, double ygamma, const RunContext& ctx);
