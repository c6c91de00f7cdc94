// The settings record, its defaults, the option table and the rules by
// which options set the record.
//
// Words used throughout (the settings keep their options' names, and the
// routines and console lines the program inherited keep theirs):
//   setting       a field of control_data; its option is how the command
//                 line spells it, in the original spelling (-irosuu) or the
//                 English one (--colors).
//   palette size  the number of palette entries: the setting irosuu, and
//                 palette_size (paletteSize) wherever no inherited
//                 signature names it.
//   entry         one colour of the palette, at its palette index.
//   colours       the image's distinct colours (ColourW, ncolours), never
//                 the palette's entries.
//   working space the colour space the cut and the mappings measure in; W1,
//                 W2, W3 are the image's planes in it, W1pal.. the palette's.
//   box           a set of pixels the cut splits; the label map names each
//                 pixel's box, or -1 for an edge pixel set aside.
//   stage         color/, edge/, cut/ or map/: each stands on common/ only,
//                 and core/ runs them in order.
//   scratch       a buffer that one call fills and drops.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/console.h"
#include "common/run_end.h"

struct control_data {
  int32_t edge;           // edge detection mode
  int32_t y;              // accepted and never read
  int32_t et;             // edge threshold
  double a;               // S-shaped tone curve coefficient
  int32_t edon;           // pixel mapping: 0 nearest, 1 diffusion in RGB, 2 in the working space
  int32_t dither;         // diffusion kernel
  int32_t lpfon;          // low-pass filter switch
  double pw;              // distance exponent of the box priority
  double pw2;             // edge-likeness exponent (edge 4)
  int32_t bun;            // box choice rule
  int32_t kmon;           // k-means switch
  int32_t irosuu;         // number of palette colours
  double lpfk;            // low-pass filter centre weight
  double per;             // diffusion strength
  double bai;             // edge-likeness multiplier (edge 4)
  int32_t omh;            // cut threshold method
  int32_t cs;             // working colour space
  double t;               // rotation of the chroma axes, degrees
  int32_t div;            // as given; the quantizer runs with kQuantizerDiv
  int32_t hasyori;        // dark clamp threshold
  double r;               // scale of W3
  double g;               // scale of W1
  double b;               // scale of W2
  double gamma;           // green gamma
  double bgamma;          // blue gamma
  double rgamma;          // red gamma
  double ygamma;          // gamma of W1
  std::string infile;     // "-": standard input
  std::string outfile;    // "-": standard output
  bool has_infile;        // -i was given
  bool has_outfile;       // -o was given
  std::string format;     // --format: bmp or png, for standard output
  std::string background; // --background: RRGGBB under transparent pixels
  double alpha_weight;    // weight of the alpha axis when alpha is kept
  int32_t alpha_edon;     // edon for an image kept with alpha; -1: edon
  // --compression: normal or best, for a PNG
  std::string compression;

  // Palettes given, kept and shared, and GIF animation.
  std::string palette_file;               // --palette: map to this file's colours
  std::string save_palette;               // --save-palette: write the palette used here
  std::string keep_colors;                // --keep-colors: fixed entries, hex, comma-separated
  bool shared_palette;                    // --shared-palette: the plain words after it are inputs
  std::vector<std::string> shared_inputs; // those words, in order
  int32_t delay;                          // --delay: hundredths of a second a GIF frame
  int32_t loop;                           // --loop: repetitions of a GIF animation, 0 forever

  // Quality settings beside the specified stages; each is off by default.
  int32_t exact_colours; // 1: an image of no more colours than irosuu is its own palette
  double keep_area;      // percent of the pixels from which a colour gets an entry of its own
  double max_error;      // mean CIEDE2000 to reach with the fewest colours; 0: irosuu colours
  bool skip_if_larger;   // no output larger than the input file

  // Settings of the run itself, which no stage reads.
  int32_t threads; // threads the stages may use; 0: one per core
  bool quiet;      // only errors and warnings on the console
  bool report;     // a line of quality figures after the run

  // How the options were given.
  bool ygamma_given;                // the luminance gamma was set by the user, not by a preset
  bool space_unit_ygamma;           // the working space was last chosen as --space lab or luv
  std::bitset<64> english_spelling; // per table entry: last given in its English spelling
};

// How an option's value is read. The first three follow the alternatives of
// OptionEntry::field; `flag` options take no value, `action` ones set no field.
enum class OptionKind { integer, real, text, flag, action };

// The sections of the English help, in the order it prints them.
enum class OptionGroup { palette, space, edges, cut, diffusion, filters, output, run };

// What an option does besides setting its field.
enum class OptionAction {
  set,
  preset,       // applies a named set of options
  usage,        // -h, -help: the original usage text and the settings line
  english_help, // --help
  version,      // --version
};

// A word the English spelling accepts in place of a number.
struct ValueName {
  const char* name;
  int32_t value;
  const char* meaning;
};

// One entry of the option table, the one description of an option that the
// parser, the checks, the help page, the man page and the shell completion
// all read. Entries are written with designated initialisers.
struct OptionEntry {
  // The original spelling after '-', and the English one after "--"; either
  // may be missing, never both. Both are matched whole and case-sensitively.
  const char* name = nullptr;
  const char* english = nullptr;
  std::variant<int32_t control_data::*, double control_data::*, std::string control_data::*,
               bool control_data::*, std::monostate>
      field = std::monostate{};
  bool control_data::*given = nullptr; // set whenever the option appears
  OptionGroup group = OptionGroup::run;
  OptionAction action = OptionAction::set;
  const char* value = nullptr;    // what the value is, for the help: "N", "X", "FILE"
  const char* fallback = nullptr; // the default, as option text; none when null
  const char* meaning = "";       // one plain line
  // Integer values outside lo..hi stop the run before the input is read.
  bool checked = false;
  int32_t lo = 0, hi = 0;
  const char* range = nullptr;           // the advised range, for values not checked
  std::span<const ValueName> names = {}; // words the English spelling accepts
  // When set, the English spelling takes no value and stores this one.
  const char* english_flag = nullptr;
  // A second English spelling that takes no value and stores 0 ("no-kmeans").
  const char* negation = nullptr;
  // Set to 1 as well when the English spelling is used (--smooth turns the filter on).
  int32_t control_data::*also = nullptr;
};

inline OptionKind KindOf(const OptionEntry& option) {
  return static_cast<OptionKind>(option.field.index());
}

// Every option, grouped as the English help shows them. Entries without an
// original spelling are new; the original ones keep the usage text's names.
std::span<const OptionEntry> OptionTable();

// A named set of options, written in the original spellings.
struct Preset {
  const char* name;
  std::span<const char* const> args;
};
std::span<const Preset> Presets();

void set_defaults(control_data* cd);

// Finds an option by its spelling on the command line ("-irosuu", "--colors",
// "--no-kmeans"); null when there is none. *english tells which spelling
// matched, *negated whether it was the negation.
const OptionEntry* FindOption(std::string_view spelled, bool* english, bool* negated);

// Sets one option as the command line would from its value text (null for a
// spelling that takes none), with the same checks and messages: a bad value
// ends the run with kExitUsage. Actions other than presets are not run here.
void SetOption(control_data* cd, const OptionEntry& option, bool english, bool negated,
               const char* value, const Console& console);

// Whether the option takes a value in this spelling.
bool takes_value(const OptionEntry& option, bool english, bool negated);

// The message for an argument arg whose option spelled ("--colours" of
// "--colours=16") is not in the table, with a suggestion when one is close.
void print_unrecognised(const char* arg, std::string_view spelled, const Console& console);

// What depends on the options taken together, applied once they are all
// given: --space lab and luv set the luminance gamma to 1 unless it is given.
void settle_options(control_data* cd);

// Refuses, with a message and kExitUsage, values that no stage can handle: a
// checked value out of its range (reason out_of_range), a --format,
// --compression or --background it cannot read.
void check_choices(const control_data& cd, const Console& console);

// Refuses, with a message and kExitUsage, a real setting that is not finite.
void check_finite(const control_data& cd, const Console& console);

// Both value checks, check_choices then check_finite: what a run needs of its
// settings whoever made them.
void check_values(const control_data& cd, const Console& console);

// The option as the user last spelled it, with its dashes: "-irosuu" or "--colors".
std::string SpelledName(const control_data& cd, const OptionEntry& option);
