// The distinct colours of an image. Every working value, projection and
// product of a pixel is a function of its colour alone, so the quantizer keeps
// one table entry per distinct colour and one colour number per pixel instead
// of three planes of doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "common/colour_key.h"
#include "common/context.h"

// Numbers the distinct colours of the n pixels of R, G, B in the Z-order of
// their channels (the bits of R, G and B interleaved), which keeps colours
// close in all three channels close together in every table indexed by the
// number: returns their keys, and writes each pixel's colour number
// (0..size-1) to id[0..n-1]. The same on any number of threads.
std::vector<uint32_t> NumberColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int threads = 1);

// The two ways NumberColours numbers, with the same result: up to
// kSortNumberingPixels pixels by a sort of the pixels' codes, which costs in
// proportion to the pixels and runs on one thread; above, by a bitmap of all
// 2^24 colours, which costs about the same for any image and shares out.
// NumberColoursBySort takes at most kSortNumberingPixels pixels.
constexpr int kSortNumberingPixels = 1 << 20;
std::vector<uint32_t> NumberColoursByBitmap(int n, const uint8_t* R, const uint8_t* G,
                                            const uint8_t* B, uint32_t* id, int threads = 1);
// Whether NumberColoursByBitmap counts bits without the processor's own
// instruction even where it has one (for tests: the numbers are the same);
// returns the setting before.
bool UsePlainBitCount(bool plain);
std::vector<uint32_t> NumberColoursBySort(int n, const uint8_t* R, const uint8_t* G,
                                          const uint8_t* B, uint32_t* id);

// The working values of the distinct colours of the n pixels, numbered as
// NumberColours numbers them (id receives every pixel's number): the forward
// transform (see color/transform.h) run once per colour. With a context,
// a point where the run may stop (PrepareProgress) comes after the
// numbering and after each chunk of colours.
std::vector<ColourW> WorkingColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int cs, double rgamma, double gamma,
                                    double bgamma, double ygamma, double a, double theta, double r,
                                    double g, double b, int threads = 1,
                                    const RunContext* ctx = nullptr);
