// The PNG writer's compressor: a zlib stream (RFC 1950, 1951) that spends
// more time than zlib's best level to make palette image data smaller.
//
// Every parse is the cheapest under a model of each block's code lengths,
// found by dynamic programming over the matches a binary tree offers and
// repeated with the statistics of the previous parse; blocks are cut where
// the statistics change. The same data gives the same bytes on every machine
// and for every thread count: the data is cut into segments of a fixed size
// (each may match into the one before), and every cost is an integer.
//
// The effort trades time for size (see PngCompression).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How hard the PNG writer works at its image data.
enum class PngCompression {
  normal, // the default: twice as fast as best, for files about 1.6% larger
  best,   // the smallest files, the same bytes from release to release
};

// The zlib stream of data[0, size), with segments compressed on up to
// threads threads of the program's pool (a thread the system refuses leaves
// the work to the others). Throws std::bad_alloc when out of memory.
std::vector<uint8_t> deflate_optimal(const uint8_t* data, size_t size, int threads,
                                     PngCompression effort = PngCompression::normal);

// The zlib stream of data[0, size) made by zlib's own deflate at level and
// strategy, in segments of a fixed size each primed with the 32 KiB before
// it and ended on a byte, on up to threads threads of the program's pool:
// the same bytes for any thread count. Throws std::bad_alloc when out of
// memory.
std::vector<uint8_t> deflate_zlib(const uint8_t* data, size_t size, int threads, int level,
                                  int strategy);
