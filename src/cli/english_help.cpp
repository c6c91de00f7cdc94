/*
 * Turns the option table into help text: small functions each build one piece of an entry as a
 * string, and the page printer joins those pieces group by group. The piece builders only read the
 * entry and return an empty string where it has nothing to show, which the printer relies on to
 * decide on separators. No state is kept between calls, so the builders can be called in any order
 * and reused outside the page.
 */
#include "cli/english_help.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "quorvane/version.h"

namespace {

const Example kExamples[] = {
    {"quorvane -i photo.jpg -o photo-16.png --colors 16",
     "16 colours with the default settings, written as a PNG"},
    {"quorvane -i photo.png -o photo-64.png --preset best --colors 64 --report",
     "the lowest colour error, and a line of quality figures"},
    {"quorvane -i logo.png -o logo-8 --colors 8 --diffusion none --edges none -q",
     "flat colours without diffusion into logo-8.bmp, printing nothing"},
};

// Whether the help shows a value after the option: set and preset options take one.
bool shows_value(const OptionEntry& o) {
  return o.value && (o.action == OptionAction::set || o.action == OptionAction::preset);
}

// Null when no name carries the value; with duplicates the first entry wins.
const ValueName* name_of(const OptionEntry& o, int32_t value) {
  for (const ValueName& n : o.names)
    if (n.value == value) return &n;
  return nullptr;
}

} // namespace

std::string EnglishSpellings(const OptionEntry& o) {
  std::string s;
  if (o.english) {
    s = std::string("--") + o.english;
    // An on/off switch shows no value here, though its original spelling does.
    if (shows_value(o) && !o.english_flag) s += std::string(" ") + o.value;
  }
  // The negation can stand alone, so the comma depends on what came before it.
  if (o.negation) {
    if (!s.empty()) s += ", ";
    s += std::string("--") + o.negation;
  }
  return s;
}

std::string OriginalSpelling(const OptionEntry& o) {
  if (!o.name) return "";
  std::string s = std::string("-") + o.name;
  if (!shows_value(o)) return s;
  // Words are for the English spelling; the original one takes numbers.
  const bool numeric = !o.names.empty() || o.english_flag;
  // An option with named values shows "N", since its own value text suits only the English form.
  return s + " " + (numeric && !o.english_flag ? "N" : o.value);
}

std::string RangeText(const OptionEntry& o) {
  if (o.english_flag || o.negation) return ""; // the spellings say it
  if (o.checked) return std::to_string(o.lo) + ".." + std::to_string(o.hi);
  // Not checked: a value outside reaches its stage as it is.
  return o.range ? std::string("advised ") + o.range : "";
}

std::string DefaultText(const OptionEntry& o) {
  if (!o.fallback) return KindOf(o) == OptionKind::flag ? "off" : "";
  // The fallback of an option with names must be a number: atoi reads a word as 0 and would pick
  // the name of 0. With "3" named yuv this gives "yuv (3)"; a number without a name falls through
  // to the lines below.
  if (const ValueName* n = o.names.empty() ? nullptr : name_of(o, std::atoi(o.fallback)))
    return std::string(n->name) + " (" + o.fallback + ")";
  if (o.english_flag || o.negation) return std::strcmp(o.fallback, "0") == 0 ? "off" : "on";
  return o.fallback;
}

const char* GroupTitle(OptionGroup group) {
  switch (group) {
    case OptionGroup::palette: return "Colours and palette";
    case OptionGroup::space: return "Working space";
    case OptionGroup::edges: return "Edges";
    case OptionGroup::cut: return "Cut";
    case OptionGroup::diffusion: return "Diffusion";
    case OptionGroup::filters: return "Filters";
    case OptionGroup::output: return "Output";
    case OptionGroup::run: return "Run";
  }
  return "";
}

std::string PresetText(const Preset& preset) {
  std::string s;
  for (const char* arg : preset.args) {
    if (!s.empty()) s += ' ';
    s += arg;
  }
  return s;
}

std::span<const Example> Examples() { return kExamples; }

void print_english_help(const Console& console) {
  Print(console, Channel::out,
        "Usage: quorvane -i FILE -o NAME [options]\n"
        "Reduces the colours of an image by an edge-aware principal-axis median cut.\n"
        "Options have an English spelling (--colors) and, where one existed, the original\n"
        "one (-irosuu). Both take the same values and can be mixed; the later one wins.\n"
        "An English option's value may also follow an '=' (--colors=16).\n");
  // A group left out of this list drops its options from the page without any error.
  const OptionGroup groups[] = {OptionGroup::palette, OptionGroup::space,     OptionGroup::edges,
                                OptionGroup::cut,     OptionGroup::diffusion, OptionGroup::filters,
                                OptionGroup::output,  OptionGroup::run};
  for (OptionGroup group : groups) {
    Print(console, Channel::out, "\n%s:\n", GroupTitle(group));
    // Rescanning the table for each group keeps the table's order within a group.
    for (const OptionEntry& o : OptionTable()) {
      if (o.group != group) continue;
      std::string line = EnglishSpellings(o);
      const std::string original = OriginalSpelling(o);
      // The parts join up as, for example, "--colors N  (-irosuu N)  2..32767, default 256";
      // without an English spelling the original stands first, unbracketed.
      if (!original.empty()) line += line.empty() ? original : "  (" + original + ")";
      const std::string range = RangeText(o), fallback = DefaultText(o);
      if (!range.empty() || !fallback.empty()) line += "  ";
      line += range;
      if (!fallback.empty()) line += (range.empty() ? "default " : ", default ") + fallback;
      Print(console, Channel::out, "  %s\n      %s\n", line.c_str(), o.meaning);
      // The numbers right-aligned, so that a negative one keeps the column.
      int digits = 1;
      // The width counts on one-digit numbers: with -1 in the list it is 2, so 3 prints as " 3".
      for (const ValueName& n : o.names) digits = std::max(digits, n.value < 0 ? 2 : 1);
      for (const ValueName& n : o.names) {
        // A preset's value is an index into Presets() and must stay within it; the options it sets
        // are printed instead of the number.
        if (o.action == OptionAction::preset)
          Print(console, Channel::out, "        %-10s %s\n        %-10s = %s\n", n.name, n.meaning,
                "", PresetText(Presets()[size_t(n.value)]).c_str());
        else
          Print(console, Channel::out, "        %-16s %*d  %s\n", n.name, digits, n.value,
                n.meaning);
      }
    }
  }
  Print(console, Channel::out, "\nExamples:\n");
  for (const Example& e : kExamples)
    Print(console, Channel::out, "  %s\n      %s\n", e.command, e.meaning);
}

void print_version(const Console& console) {
  Print(console, Channel::out, "quorvane %s\n", QUORVANE_VERSION_STRING);
}
