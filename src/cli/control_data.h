// The settings record, its defaults, command-line parsing and the usage text.
#pragma once

#include <cstdint>
#include <string>

#include "common/run_end.h"

struct control_data {
  int32_t edge;    // edge detection mode
  int32_t y;       // accepted and never read
  int32_t et;      // edge threshold
  double a;        // S-shaped tone curve coefficient
  int32_t edon;    // pixel mapping: 0 nearest, 1 diffusion in RGB, 2 in the working space
  int32_t dither;  // diffusion kernel
  int32_t lpfon;   // low-pass filter switch
  double pw;       // distance exponent of the box priority
  double pw2;      // edge-likeness exponent (edge 4)
  int32_t bun;     // box choice rule
  int32_t kmon;    // k-means switch
  int32_t irosuu;  // number of palette colours
  double lpfk;     // low-pass filter centre weight
  double per;      // diffusion strength
  double bai;      // edge-likeness multiplier (edge 4)
  int32_t omh;     // cut threshold method
  int32_t cs;      // working colour space
  double t;        // rotation of the chroma axes, degrees
  int32_t div;     // always 1 when the quantizer runs
  int32_t hasyori; // dark clamp threshold
  double r;        // scale of W3
  double g;        // scale of W1
  double b;        // scale of W2
  double gamma;    // green gamma
  double bgamma;   // blue gamma
  double rgamma;   // red gamma
  double ygamma;   // gamma of W1
  std::string infile;
  std::string outfile;
  bool has_infile;
  bool has_outfile;
};

void set_defaults(control_data* cd);

// Overwrites fields from argv[1..argc-1]. -h and -help print the help and end
// the run with status 0; an unknown option or a missing value ends it with a
// message and kExitUsage.
void option_set(int argc, char** argv, control_data* cd);

// The usage text and the settings line, on standard error.
void print_help(const control_data* cd);

// Refuses, with a message and kExitUsage, a run without -i or -o and values
// that no stage can handle.
void check_settings(const control_data& cd);
