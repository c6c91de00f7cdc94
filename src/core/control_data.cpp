// The settings record's defaults and the rules by which options set it.
#include "core/control_data.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/quote.h"
#include "core/number_text.h"
#include "core/suggest.h"

namespace {

using CD = control_data;

// The callers print their message first, since the exception carries only the status; its reason
// stays EndReason::other.
[[noreturn]] void usage_end() { throw RunEnd{kExitUsage}; }

// The position comes from the entry's address, so option must refer to an element of the table
// itself, not to a copy.
size_t index_of(const OptionEntry& option) { return size_t(&option - OptionTable().data()); }

std::string names_list(std::span<const ValueName> names) {
  std::string list;
  for (const ValueName& n : names) {
    if (!list.empty()) list += ", ";
    list += n.name;
  }
  return list;
}

// The spelling asked for must exist: a null name cannot be joined to the dashes.
std::string spelled(const OptionEntry& option, bool english) {
  return english ? std::string("--") + option.english : std::string("-") + option.name;
}

// The integer a value means: a whole number, or one of the words the English
// spelling accepts. Anything else stops the run.
int32_t whole_value(const OptionEntry& option, bool english, const char* value,
                    const Console& console) {
  // Words are tried before numbers, and only for the English spelling; after the original spelling
  // the same word is refused as not a whole number.
  if (english)
    for (const ValueName& n : option.names)
      if (std::strcmp(value, n.name) == 0) return n.value;
  int32_t v = 0;
  if (!parse_whole_number(value, &v)) {
    if (!english || option.names.empty())
      Print(console, Channel::err, "quorvane: %s %s is not a whole number\n",
            spelled(option, english).c_str(), QuotedName(value).c_str());
    else
      Print(console, Channel::err, "quorvane: %s %s is not a whole number nor one of %s\n",
            spelled(option, english).c_str(), QuotedName(value).c_str(),
            names_list(option.names).c_str());
    usage_end();
  }
  return v;
}

// No words are looked up here, unlike in whole_value: a real setting needs a number in either
// spelling.
double real_value(const OptionEntry& option, bool english, const char* value,
                  const Console& console) {
  double v = 0;
  if (!parse_real_number(value, &v)) {
    Print(console, Channel::err, "quorvane: %s %s is not a finite number\n",
          spelled(option, english).c_str(), QuotedName(value).c_str());
    usage_end();
  }
  return v;
}

// by_user is false for the options a preset sets: they do not count as a
// luminance gamma given by the user.
void set_option(control_data* cd, const OptionEntry& option, bool english, bool negated,
                const char* value, const Console& console, bool by_user) {
  const OptionEntry* table = OptionTable().data();
  // A negation or an english_flag brings its own text, which replaces whatever value was passed
  // (it may be null) and then takes the same path as a typed one. So --no-kmeans stores 0 by
  // parsing "0".
  if (negated) {
    value = "0";
  } else if (english && option.english_flag) {
    value = option.english_flag;
  }
  switch (KindOf(option)) {
    case OptionKind::integer: {
      int32_t control_data::*field = std::get<int32_t control_data::*>(option.field);
      // The substituted texts are read as plain numbers, never as words, hence english is passed
      // as false for them.
      const int32_t v =
          whole_value(option, english && !negated && !option.english_flag, value, console);
      cd->*field = v;
      // Reassigned each time cs is set, so the last choice counts: --space lab sets the mark, and
      // a later -cs 1 clears it although the number is in the same range.
      if (field == &CD::cs) cd->space_unit_ygamma = english && (v == 1 || v == 2);
      break;
    }
    case OptionKind::real: {
      double control_data::*field = std::get<double control_data::*>(option.field);
      cd->*field = real_value(option, english, value, console);
      // The last setter decides here too: a preset that sets this gamma after the user did clears
      // the mark again.
      if (field == &CD::ygamma) cd->ygamma_given = by_user;
      break;
    }
    case OptionKind::text: cd->*std::get<std::string control_data::*>(option.field) = value; break;
    case OptionKind::flag: cd->*std::get<bool control_data::*>(option.field) = true; break;
    case OptionKind::action: break;
  }
  // The original spelling and the negation leave the second field as it was, so turning something
  // off does not switch its companion on.
  if (english && !negated && option.also) cd->*option.also = 1;
  if (option.given) cd->*option.given = true;
  // The set has 64 bits and operator[] does not check its index, so the table must not grow past
  // 64 entries without widening it.
  cd->english_spelling[size_t(&option - table)] = english;
}

void apply_preset(control_data* cd, const char* name, const Console& console) {
  for (const Preset& preset : Presets()) {
    if (std::strcmp(preset.name, name) != 0) continue;
    // The arguments are pairs of spelling and value: four of them give k = 0 and 2. Each spelling
    // has to be in the table, because FindOption's result is dereferenced without a null check.
    for (size_t k = 0; k + 1 < preset.args.size(); k += 2) {
      bool english = false, negated = false;
      const OptionEntry* option = FindOption(preset.args[k], &english, &negated);
      // Calling set_option rather than SetOption means a preset cannot apply another preset.
      set_option(cd, *option, english, negated, preset.args[k + 1], console, false);
    }
    return;
  }
  // The accepted words are taken from the table's first entry, so the preset option has to stay
  // first.
  Print(console, Channel::err, "quorvane: --preset %s is not one of %s\n", QuotedName(name).c_str(),
        names_list(OptionTable()[0].names).c_str());
  usage_end();
}

} // namespace

// The cases refused first are those where set_option supplies the text itself or, for a flag,
// ignores it. An option with an english_flag may still take a value in its original spelling.
bool takes_value(const OptionEntry& option, bool english, bool negated) {
  if (negated || KindOf(option) == OptionKind::flag) return false;
  if (english && option.english_flag) return false;
  return option.action == OptionAction::set || option.action == OptionAction::preset;
}

void print_unrecognised(const char* arg, std::string_view spelled, const Console& console) {
  const std::string suggestion = SuggestOption(spelled);
  if (suggestion.empty())
    Print(console, Channel::err, "quorvane: unrecognised option %s (-h lists the options)\n",
          QuotedName(arg).c_str());
  else
    Print(console, Channel::err, "quorvane: unrecognised option %s (did you mean %s?)\n",
          QuotedName(arg).c_str(), suggestion.c_str());
}

// Numbers take their table default. Texts stay empty, which means "not
// given": the run then uses the default the table shows (bmp, FFFFFF).
void set_defaults(control_data* cd) {
  *cd = control_data{};
  // The record was just zeroed, so an entry without a fallback keeps 0, false or an empty text.
  // Parse results are not looked at: a fallback must be a readable number.
  for (const OptionEntry& o : OptionTable()) {
    if (!o.fallback) continue;
    switch (KindOf(o)) {
      case OptionKind::integer:
        parse_whole_number(o.fallback, &(cd->*std::get<int32_t control_data::*>(o.field)));
        break;
      case OptionKind::real:
        parse_real_number(o.fallback, &(cd->*std::get<double control_data::*>(o.field)));
        break;
      default: break;
    }
  }
}

const OptionEntry* FindOption(std::string_view spelled, bool* english, bool* negated) {
  *english = spelled.starts_with("--");
  *negated = false;
  if (!spelled.starts_with("-")) return nullptr;
  // The dashes choose which names are compared: "--colors" is looked up as "colors" among English
  // names and negations, "-colors" among original names alone.
  const std::string_view name = spelled.substr(*english ? 2 : 1);
  for (const OptionEntry& o : OptionTable()) {
    if (*english) {
      if (o.english && name == o.english) return &o;
      if (o.negation && name == o.negation) {
        *negated = true;
        return &o;
      }
    } else if (o.name && name == o.name) {
      return &o;
    }
  }
  return nullptr;
}

void SetOption(control_data* cd, const OptionEntry& option, bool english, bool negated,
               const char* value, const Console& console) {
  // Returning here leaves the preset entry's own given flag and spelling bit untouched; those of
  // the options it sets are updated.
  if (option.action == OptionAction::preset) {
    apply_preset(cd, value, console);
    return;
  }
  set_option(cd, option, english, negated, value, console, true);
}

void settle_options(control_data* cd) {
  // This has to wait for the last option, as a gamma may follow the space on the command line. A
  // gamma from a preset does not count as given and is replaced by 1.
  if (cd->space_unit_ygamma && !cd->ygamma_given) cd->ygamma = 1.0;
}

std::string SpelledName(const control_data& cd, const OptionEntry& option) {
  // An option without an original spelling is shown in English even if it was never given, when
  // its bit is still clear.
  if (option.english && (!option.name || cd.english_spelling[index_of(option)]))
    return std::string("--") + option.english;
  return std::string("-") + option.name;
}

namespace {

void check_range(const control_data& cd, const Console& console, const OptionEntry& option,
                 int32_t value) {
  if (value < option.lo || value > option.hi) {
    Print(console, Channel::err, "quorvane: %s %d is out of range (allowed %d..%d)\n",
          SpelledName(cd, option).c_str(), value, option.lo, option.hi);
    // Thrown directly instead of through usage_end, so that callers can tell a range error by its
    // reason.
    throw RunEnd{kExitUsage, EndReason::out_of_range};
  }
}

} // namespace

void check_choices(const control_data& cd, const Console& console) {
  // Box numbers must fit the 16-bit label map; the other checked values
  // select a stage that must exist. Checked in this order, whatever the table's.
  for (const char* name : {"irosuu", "edon", "cs", "dither", "omh", "threads"}) {
    // These two lists decide what is checked; the entry's checked field is not consulted, so a
    // newly checked option must be named here as well. The first bad value throws, so one run
    // reports one error.
    bool english = false, negated = false;
    const OptionEntry& option = *FindOption(std::string("-") + name, &english, &negated);
    check_range(cd, console, option, cd.*std::get<int32_t control_data::*>(option.field));
  }
  for (const char* name : {"--delay", "--loop", "--exact-colors", "--alpha-diffusion"}) {
    bool english = false, negated = false;
    const OptionEntry& option = *FindOption(name, &english, &negated);
    check_range(cd, console, option, cd.*std::get<int32_t control_data::*>(option.field));
  }
  // Empty means not given and passes; the comparison is exact, so "PNG" is refused.
  if (!cd.format.empty() && cd.format != "bmp" && cd.format != "png" && cd.format != "gif") {
    Print(console, Channel::err, "quorvane: --format %s is not one of bmp, png, gif\n",
          QuotedName(cd.format).c_str());
    usage_end();
  }
  if (!cd.compression.empty() && cd.compression != "normal" && cd.compression != "best") {
    Print(console, Channel::err, "quorvane: --compression %s is not one of normal, best\n",
          QuotedName(cd.compression).c_str());
    usage_end();
  }
  // Filled only to learn whether the text parses; the colour itself is dropped.
  uint8_t rgb[3];
  if (!cd.background.empty() && !parse_rgb_hex(cd.background.c_str(), rgb)) {
    Print(console, Channel::err, "quorvane: --background %s is not a colour RRGGBB\n",
          QuotedName(cd.background).c_str());
    usage_end();
  }
}

void check_finite(const control_data& cd, const Console& console) {
  // Not-a-number and infinities mean nothing as a setting.
  for (const OptionEntry& o : OptionTable()) {
    if (KindOf(o) != OptionKind::real) continue;
    const double v = cd.*std::get<double control_data::*>(o.field);
    // Values set through SetOption have already passed parse_real_number; this also covers a
    // record whose fields were assigned directly.
    if (!std::isfinite(v)) {
      Print(console, Channel::err, "quorvane: %s %f is not a finite number\n",
            SpelledName(cd, o).c_str(), v);
      usage_end();
    }
  }
}

void check_values(const control_data& cd, const Console& console) {
  // With both kinds of error present, the choice or range error is the one reported, as it throws
  // first.
  check_choices(cd, console);
  check_finite(cd, console);
}
