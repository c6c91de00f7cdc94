// The English face of the option table: the --help page, --version, and the
// texts the man page and the shell completion are made of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "core/control_data.h"

// The --help page, on the output channel.
void print_english_help(const Console& console);

// "quorvane 1.0.0", on the output channel.
void print_version(const Console& console);

// "--colors N", "--kmeans, --no-kmeans", "--quiet"; empty without an English spelling.
std::string EnglishSpellings(const OptionEntry& option);
// "-irosuu N", "-q"; empty without an original spelling.
std::string OriginalSpelling(const OptionEntry& option);
// "2..32767" for a range values are checked against, "advised 0..90" for
// one they are not (a value outside reaches its stage as given); empty when
// any value will do.
std::string RangeText(const OptionEntry& option);
// "256", "yuv (3)", "off"; empty when the option has none.
std::string DefaultText(const OptionEntry& option);
// "Colours and palette", "Working space", ...
const char* GroupTitle(OptionGroup group);
// "-cs 9 -g 2.25 ...": the options a preset sets.
std::string PresetText(const Preset& preset);

// Command lines that show the program at work, with what each does.
struct Example {
  const char* command;
  const char* meaning;
};
std::span<const Example> Examples();
