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

bool takes_value(const OptionEntry& o) {
  return o.value && (o.action == OptionAction::set || o.action == OptionAction::preset);
}

const ValueName* name_of(const OptionEntry& o, int32_t value) {
  for (const ValueName& n : o.names)
    if (n.value == value) return &n;
  return nullptr;
}

// Optimal string alignment distance: edits, with a swap of two neighbours
// counting as one.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

} // namespace

std::string EnglishSpellings(const OptionEntry& o) {
  std::string s;
  if (o.english) {
    s = std::string("--") + o.english;
    if (takes_value(o) && !o.english_flag) s += std::string(" ") + o.value;
  }
  if (o.negation) {
    if (!s.empty()) s += ", ";
    s += std::string("--") + o.negation;
  }
  return s;
}

std::string OriginalSpelling(const OptionEntry& o) {
  if (!o.name) return "";
  std::string s = std::string("-") + o.name;
  if (!takes_value(o)) return s;
  // Words are for the English spelling; the original one takes numbers.
  const bool numeric = !o.names.empty() || o.english_flag;
  return s + " " + (numeric && !o.english_flag ? "N" : o.value);
}

std::string RangeText(const OptionEntry& o) {
  if (o.english_flag || o.negation) return ""; // the spellings say it
  if (o.checked) return std::to_string(o.lo) + ".." + std::to_string(o.hi);
  return o.range ? o.range : "";
}

std::string DefaultText(const OptionEntry& o) {
  if (!o.fallback) return KindOf(o) == OptionKind::flag ? "off" : "";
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
  const OptionGroup groups[] = {OptionGroup::palette, OptionGroup::space,     OptionGroup::edges,
                                OptionGroup::cut,     OptionGroup::diffusion, OptionGroup::filters,
                                OptionGroup::output,  OptionGroup::run};
  for (OptionGroup group : groups) {
    Print(console, Channel::out, "\n%s:\n", GroupTitle(group));
    for (const OptionEntry& o : OptionTable()) {
      if (o.group != group) continue;
      std::string line = EnglishSpellings(o);
      const std::string original = OriginalSpelling(o);
      if (!original.empty()) line += line.empty() ? original : "  (" + original + ")";
      const std::string range = RangeText(o), fallback = DefaultText(o);
      if (!range.empty() || !fallback.empty()) line += "  ";
      line += range;
      if (!fallback.empty()) line += (range.empty() ? "default " : ", default ") + fallback;
      Print(console, Channel::out, "  %s\n      %s\n", line.c_str(), o.meaning);
      for (const ValueName& n : o.names) {
        if (o.action == OptionAction::preset)
          Print(console, Channel::out, "        %-10s %s\n        %-10s = %s\n", n.name, n.meaning,
                "", PresetText(Presets()[size_t(n.value)]).c_str());
        else
          Print(console, Channel::out, "        %-16s %d  %s\n", n.name, n.value, n.meaning);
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

std::string SuggestOption(std::string_view typed) {
  const bool english = typed.starts_with("--");
  const std::string word = lower(typed.substr(typed.find_first_not_of('-') == std::string::npos
                                                  ? typed.size()
                                                  : typed.find_first_not_of('-')));
  if (word.empty()) return "";
  // Short words are close to too much: allow one edit from three letters,
  // two from six, and only a difference of case below that.
  const size_t allowed = word.size() >= 6 ? 2 : word.size() >= 3 ? 1 : 0;
  std::string best;
  size_t best_distance = allowed + 1;
  auto consider = [&](const char* name, const char* dashes) {
    if (!name) return;
    size_t d = Distance(word, lower(name));
    // On equal distances the spelling of the typed kind wins.
    const bool same_kind = (std::strlen(dashes) == 2) == english;
    if (d < best_distance ||
        (d == best_distance && same_kind && !best.empty() && best.starts_with("--") != english)) {
      best_distance = d;
      best = std::string(dashes) + name;
    }
  };
  for (const OptionEntry& o : OptionTable()) {
    consider(o.name, "-");
    consider(o.english, "--");
    consider(o.negation, "--");
  }
  return best;
}
