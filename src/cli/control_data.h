// The settings record, its defaults, command-line parsing and the usage text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "common/console.h"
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
  bool has_infile;  // -i was given
  bool has_outfile; // -o was given
};

// How an option's value is read: atoi-like, atof-like, or the text itself.
// The numbering follows the alternatives of OptionSpec::field.
enum class OptionKind { integer, real, text };

// One entry of the option table: `-name VALUE` sets `field`. Entries are
// written with designated initialisers, so members added later (other
// spellings, value ranges, defaults, help lines) leave the existing entries
// as they are.
struct OptionSpec {
  const char* name; // after the '-', matched whole and case-sensitively
  std::variant<int32_t control_data::*, double control_data::*, std::string control_data::*> field;
  bool control_data::*given = nullptr; // set whenever the option appears
};

inline OptionKind KindOf(const OptionSpec& option) {
  return static_cast<OptionKind>(option.field.index());
}

// Every option that takes a value, in the order of the usage text. -h (and
// -help), which take none, are not in it.
std::span<const OptionSpec> OptionTable();

void set_defaults(control_data* cd);

// Overwrites fields from argv[1..argc-1]. -h and -help print the help and end
// the run with status 0; an unknown option or a missing value ends it with a
// message and kExitUsage.
void option_set(int argc, char** argv, control_data* cd, const Console& console);

// The usage text and the settings line, on the error channel.
void print_help(const control_data* cd, const Console& console);

// Refuses, with a message and kExitUsage, a run without -i or -o and values
// that no stage can handle.
void check_settings(const control_data& cd, const Console& console);
