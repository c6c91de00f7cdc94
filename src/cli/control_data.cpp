// Settings defaults, option parsing and the usage text.
#include "cli/control_data.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/english_help.h"
#include "cli/number_text.h"
#include "common/quote.h"

namespace {

// Each line whole, as the program prints it.
// clang-format off
const char* const kHelpLines[] = {
    "Usage: quorvane[options]\n",
    "\toptions: \n",
    "\t -help : \n",
    "\t -i : input file name(BMP 24bit true color)\n",
    "\t -o : outputfilename(BMP 8bit pallet color [kakutyousi .bmp ga jidoude tukerareru]\n",
    "\t -irosuu : irosuu(2 ijyou)\n",
    "\t -edge : edge kensyutu no houhou sentaku 0:rinsetu gaso kan sabun sqrt(suihei^2+suityoku^2) 1,2=rinsetu gasokansabun dokuritu 3=sobel filter 4=edgerasisa 5=sobel filter2 6=rinsetu gaso kan sabun sqrt2,  4 wo sentaku sitatiki kmean ha off surukoto\n",
    "\t -et : edge threshold (0<=et<=255) et ijyou wo edge to minasu -et 512 tositeokeba edge kensyutusinai gennsyoku ga dekiru\n",
    "\t -bai : edgerasisa -edge 4 no toki yuukou edge no ookisa wo bai bai suru tuneni 1.0 suisyou 0.0 de edgerasisa off 1 yori ookihodo yowai edge made mushisuru  \n",
    "\t -kmon : kmean onoff switch 1:on 0:off\n",
    "\t -edon : error diffusion onoff switch 1:on ,RGB space de dither 0:off 2:on ,henkan iro kuukan de dither \n",
    "\t -r : R (v,B) zahyoujiku kakudairitu R3 V4 v1 B1 G4\n",
    "\t -g : G (L,Y) zahyoujiku kakudairitu G6 Y4 L1 L1 C4\n",
    "\t -b : B (u,A) zahyoujiku kakudairitu B1 U3 u1 A1 S4\n",
    "\t -cs : color space 0:RGB 1:Lab 2:Luv 3:YUV 4.GCS(oBRALUgamma) 5.YUV(S ji gamma -a option yuukou) 6.RGB(S ji gamma -a option yuukou) 7.RGB(oBralu gamma) 8.YUV(oBralu gamma) 9.YUV(obralu irokuukan gamma ha nashi)\n",
    "\t -gamma :  RGB no green gamma.  1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -rgamma : RGB no red gamma.  1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -bgamma : RGB no blue gamma. 1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -ygamma : YUV only Y no gamma. LAB.Luv deha 1.0 ni surukoto.1yori ookiito akaruibubunn ga komakaku iro wo kubetsushi kuraibubunn ga oozappa ni naru\n",
    "\t -omh : cut method 0:ohtsu 1:median 2:heikin 3.syousuu_ohtsu 4.syousuu_ohtsu2\n",
    "\t -hasyori : RGB mode only. dark color threshold 20 kurai ga ii. RGB igaiha 0 ni surukoto.\n",
    "\t -dither : dither mode 0:floyd steinburg 1:Sierra Lite 2: Stucki 3.Jarvis,Judice and Nink\n",
    "\t -per : dither kyoudo 0 kara 1 made , 0.57 recommended. \n",
    "\t -pw  : heikin kara gasoti no kyori wo nan jyou suruka 1.0 de kyori 2.0 de kyori no 2jyou \n",
    "\t -pw2  : -edge 4 edgerasisa no toki yuukou 1.0 yori ookiito ookina edge ga iro sentaku no sai musi sareru. 1.0yori tiisai toki ookina edge dakedenaku tiisana edge mo musisareyasui \n",
    "\t -bun  : bunkatsu ryouiki sentaku hou 0:maxdistance*num max 1.distance^pw sum max 2.max bunsan*num max3.max bunsan 4.max bunsan no houkou no MAX-MIN ga max 5. max bunsan no houkou no MAX-MIN *num ga max \n",
    "\t -lpfon  : LPF SW 1:on 0:off \n",
    "\t -lpfk   : LPF kyoudo 0.5(tuyoi) kara 1.0(yowai) 1.0 de lpfoff \n",
    "\t -t  : color space kido jiku wo tyuusin ni kaiten sono kakudo DEGREE 0~90\n",
    "\t -a  : S ji tone curve gamma keisuu\n",
    "\t -edge 0 notoki rinsetugaso kan sabun tate yoko square root\n",
    "\t -edge 1,2 notoki rinsetugaso kan sabun tate yoko dokuritu\n",
    "\t -edge 3 notoki sobel tate yoko square root\n",
};
// clang-format on

using CD = control_data;

// Ends the run by exception, so objects on the stack are destroyed on the way out. It does not
// return, which is why option_set may dereference opt after its null test.
[[noreturn]] void usage_end() { throw RunEnd{kExitUsage}; }

// The position comes from the address, so the argument must be a reference to the entry inside
// OptionTable(); a copy would give a meaningless number. The same index is used for
// english_spelling.
size_t index_of(const OptionEntry& option) { return size_t(&option - OptionTable().data()); }

// Builds the list of choices for error messages: the separator goes before each name but the
// first, so two names a and b give "a, b" and no names give an empty string.
std::string names_list(std::span<const ValueName> names) {
  std::string list;
  for (const ValueName& n : names) {
    if (!list.empty()) list += ", ";
    list += n.name;
  }
  return list;
}

// The entry must have a name of the kind asked for, since a null pointer cannot be made into a
// string. SpelledName chooses the kind by what the entry has.
std::string spelled(const OptionEntry& option, bool english) {
  return english ? std::string("--") + option.english : std::string("-") + option.name;
}

// The integer a value means: a whole number, or one of the words the English
// spelling accepts. Anything else stops the run.
int32_t whole_value(const OptionEntry& option, bool english, const char* value,
                    const Console& console) {
  // Words are tried before digits and must match exactly, case included. After a single dash only
  // a number is accepted.
  if (english)
    for (const ValueName& n : option.names)
      if (std::strcmp(value, n.name) == 0) return n.value;
  int32_t v = 0;
  if (!parse_whole_number(value, &v)) {
    // The words are offered in the message only where they would have been accepted.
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

// Takes no words, unlike whole_value; english serves only to spell the option in the message.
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
  // Negation wins over a fixed table value and over whatever was passed in. It works by storing
  // the text "0", so it suits a number; a field of the flag kind ignores the text and is set to
  // true.
  if (negated) {
    value = "0";
  } else if (english && option.english_flag) {
    // takes_value reports that such a spelling needs no value, so option_set passes null and the
    // text comes from the table.
    value = option.english_flag;
  }
  // KindOf must agree with the member pointer the entry holds, because std::get throws when asked
  // for another type.
  switch (KindOf(option)) {
    case OptionKind::integer: {
      int32_t control_data::*field = std::get<int32_t control_data::*>(option.field);
      // Words are looked up only in text the user typed. The "0" of a negation and a fixed table
      // value are read as plain digits.
      const int32_t v =
          whole_value(option, english && !negated && !option.english_flag, value, console);
      cd->*field = v;
      // Assigned each time, so the last choice of colour space counts: the double-dash spelling
      // with 1 or 2 (Lab and Luv in the help text) turns it on, and a later "-cs 1" turns it off
      // again. settle_options reads it.
      if (field == &CD::cs) cd->space_unit_ygamma = english && (v == 1 || v == 2);
      break;
    }
    case OptionKind::real: {
      double control_data::*field = std::get<double control_data::*>(option.field);
      cd->*field = real_value(option, english, value, console);
      // Assigned and not merely raised: a preset that sets ygamma after the user did replaces the
      // value and also clears the mark.
      if (field == &CD::ygamma) cd->ygamma_given = by_user;
      break;
    }
    // value must not be null for a text; a flag does not read it at all.
    case OptionKind::text: cd->*std::get<std::string control_data::*>(option.field) = value; break;
    case OptionKind::flag: cd->*std::get<bool control_data::*>(option.field) = true; break;
    case OptionKind::action: break;
  }
  // A second field switched on along with the double-dash spelling. The negated form leaves that
  // field as it is and does not clear it.
  if (english && !negated && option.also) cd->*option.also = 1;
  // Raised for presets and negations as well, because by_user is not consulted here.
  if (option.given) cd->*option.given = true;
  // Remembers the latest spelling, so that a message from a later check can name the option the
  // way it was written.
  cd->english_spelling[size_t(&option - table)] = english;
}

// Replays the preset as if its options stood at this place: it overwrites what came before, and
// options further right can still change its values.
void apply_preset(control_data* cd, const char* name, const Console& console) {
  for (const Preset& preset : Presets()) {
    if (std::strcmp(preset.name, name) != 0) continue;
    // args holds names and values in turn: four entries give k = 0 and k = 2. Testing k + 1 keeps
    // the value's index in range, and an empty list does nothing without the wrap-around that
    // size() - 1 would bring.
    for (size_t k = 0; k + 1 < preset.args.size(); k += 2) {
      bool english = false, negated = false;
      const OptionEntry* option = FindOption(preset.args[k], &english, &negated);
      // The result of FindOption is used without a null test, so every name in a preset must be in
      // the option table. Calling set_option directly, and not SetOption, means one preset cannot
      // start another.
      set_option(cd, *option, english, negated, preset.args[k + 1], console, false);
    }
    return;
  }
  // Relies on the preset option being the first entry of the table, since the names listed come
  // from entry 0.
  Print(console, Channel::err, "quorvane: --preset %s is not one of %s\n", QuotedName(name).c_str(),
        names_list(OptionTable()[0].names).c_str());
  usage_end();
}

} // namespace

// Tells option_set whether to consume a word, and must agree with set_option: wherever this
// returns false, set_option supplies the text itself or does not read it.
bool takes_value(const OptionEntry& option, bool english, bool negated) {
  if (negated || KindOf(option) == OptionKind::flag) return false;
  if (english && option.english_flag) return false;
  return option.action == OptionAction::set || option.action == OptionAction::preset;
}

void print_unrecognised(const char* arg, std::string_view spelled, const Console& console) {
  // An empty suggestion means there is no name to offer, and the message points to -h instead.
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
  for (const OptionEntry& o : OptionTable()) {
    // An entry without a default text keeps what control_data{} gave its field.
    if (!o.fallback) continue;
    switch (KindOf(o)) {
      case OptionKind::integer:
        // The result of the parse is not looked at, so a default in the table has to be a readable
        // number of its kind.
        parse_whole_number(o.fallback, &(cd->*std::get<int32_t control_data::*>(o.field)));
        break;
      case OptionKind::real:
        parse_real_number(o.fallback, &(cd->*std::get<double control_data::*>(o.field)));
        break;
      default: break;
    }
  }
}

// Returns a pointer into the table itself, which index_of depends on, or null if nothing matches.
// Names must match in full, case included; abbreviations are not accepted. Both outputs are
// written even when the result is null.
const OptionEntry* FindOption(std::string_view spelled, bool* english, bool* negated) {
  *english = spelled.starts_with("--");
  *negated = false;
  if (!spelled.starts_with("-")) return nullptr;
  // A lone "-" leaves an empty name here, and "--" does too.
  const std::string_view name = spelled.substr(*english ? 2 : 1);
  for (const OptionEntry& o : OptionTable()) {
    // The two spellings are separate sets of names: a name known after one dash is not found after
    // two unless the entry lists it there as well. Only the double-dash form has negations.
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

// A preset spreads into several set_option calls and leaves no mark for its own entry. Everything
// else counts as given by the user, which matters for ygamma.
void SetOption(control_data* cd, const OptionEntry& option, bool english, bool negated,
               const char* value, const Console& console) {
  if (option.action == OptionAction::preset) {
    apply_preset(cd, value, console);
    return;
  }
  set_option(cd, option, english, negated, value, console, true);
}

// Gives ygamma 1.0 when Lab or Luv was chosen by the double-dash spelling and the user gave no
// ygamma. With "-ygamma 2.0" anywhere on the line, 2.0 stays. Must run after the last option;
// running it twice changes nothing.
void settle_options(control_data* cd) {
  if (cd->space_unit_ygamma && !cd->ygamma_given) cd->ygamma = 1.0;
}

// Falls back on the double-dash name when the entry has no other, and on the single-dash name when
// it has no English one, so each entry needs at least one of the two.
std::string SpelledName(const control_data& cd, const OptionEntry& option) {
  if (option.english && (!option.name || cd.english_spelling[index_of(option)]))
    return std::string("--") + option.english;
  return std::string("-") + option.name;
}

// Only reads the record. option_set calls settle_options beforehand so that ygamma appears with
// its final value.
void print_help(const control_data* cd, const Console& console) {
  for (const char* line : kHelpLines) Print(console, Channel::err, "%s", line);
  // The order of the arguments must follow the names in the format, as nothing else ties a value
  // to its label.
  Print(console, Channel::err,
        "DEFAULT PARAM. edge=%d,et=%d,bai=%f,kmon=%d,edon=%d,r=%f,g=%f,b=%f,cs=%d,"
        "gamma=%f,rgamma=%f,bgamma=%f,ygamma=%f,omh=%d,hasyori=%d,dither=%d,per=%f,"
        "pw=%f,pw2=%f,bun=%d,lpfon=%d,t=%f,a=%f,lpfk=%f\n",
        cd->edge, cd->et, cd->bai, cd->kmon, cd->edon, cd->r, cd->g, cd->b, cd->cs, cd->gamma,
        cd->rgamma, cd->bgamma, cd->ygamma, cd->omh, cd->hasyori, cd->dither, cd->per, cd->pw,
        cd->pw2, cd->bun, cd->lpfon, cd->t, cd->a, cd->lpfk);
}

// Each turn handles one option and, where needed, the word after it. Fields not named keep their
// earlier values, so set_defaults has to come first.
void option_set(int argc, char** argv, control_data* cd, const Console& console) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue; // plain words are ignored
    std::string_view spelled = arg;
    const char* inline_value = nullptr; // --name=value
    // Owns the characters that spelled views after a split, and so must live as long as spelled
    // does.
    std::string name_part;
    if (spelled.starts_with("--")) {
      if (const char* eq = std::strchr(arg, '=')) {
        // Copies the part before the equals sign: "--name=16" leaves "--name" to look up and "16"
        // as the value.
        name_part.assign(arg, eq);
        spelled = name_part;
        inline_value = eq + 1;
      }
    }
    bool english = false, negated = false;
    const OptionEntry* opt = FindOption(spelled, &english, &negated);
    if (!opt) {
      print_unrecognised(arg, spelled, console);
      usage_end();
    }
    const bool wants_value = takes_value(*opt, english, negated);
    // A value attached to an option that takes none is refused, as otherwise it would be dropped
    // without a word.
    if (inline_value && !wants_value) {
      Print(console, Channel::err, "quorvane: option %s takes no value\n", QuotedName(arg).c_str());
      usage_end();
    }
    switch (opt->action) {
      case OptionAction::usage:
        settle_options(cd);
        print_help(cd, console);
        throw RunEnd{0};
      case OptionAction::english_help: print_english_help(console); throw RunEnd{0};
      case OptionAction::version: print_version(console); throw RunEnd{0};
      default: break;
    }
    const char* value = inline_value;
    if (wants_value && !value) {
      if (i + 1 >= argc) {
        Print(console, Channel::err, "quorvane: option %s needs a value\n",
              QuotedName(arg).c_str());
        usage_end();
      }
      // Taken without looking at its first character, so negative numbers and a bare "-" can be
      // values.
      value = argv[++i];
    }
    SetOption(cd, *opt, english, negated, value, console);
  }
  // Not reached when an option ended the run, which is why the usage case settles the record for
  // itself.
  settle_options(cd);
}

namespace {

// Both limits are allowed values. The exception carries out_of_range as its reason, unlike
// usage_end, so whoever catches it can tell this case from other usage errors.
void check_range(const control_data& cd, const Console& console, const OptionEntry& option,
                 int32_t value) {
  if (value < option.lo || value > option.hi) {
    Print(console, Channel::err, "quorvane: %s %d is out of range (allowed %d..%d)\n",
          SpelledName(cd, option).c_str(), value, option.lo, option.hi);
    throw RunEnd{kExitUsage, EndReason::out_of_range};
  }
}

} // namespace

// Tests here only that both names were given, and leaves the values themselves to check_values.
void check_settings(const control_data& cd, const Console& console) {
  if (!cd.has_infile) {
    Print(console, Channel::err, "quorvane: no input file given (-i FILE)\n");
    usage_end();
  }
  if (!cd.has_outfile) {
    Print(console, Channel::err, "quorvane: no output name given (-o NAME)\n");
    usage_end();
  }
  check_values(cd, console);
}

// Looks at the finished record and not at each option as it is read, so a value that was replaced
// does not matter: with "-irosuu 0 -irosuu 16" only 16 is tested. Values from presets are covered
// too.
void check_values(const control_data& cd, const Console& console) {
  // Box numbers must fit the 16-bit label map; the other checked values
  // select a stage that must exist. Checked in this order, whatever the table's.
  for (const char* name : {"irosuu", "edon", "cs", "dither", "omh", "threads"}) {
    bool english = false, negated = false;
    // Every name in the list must exist in the table with a single-dash spelling and an integer
    // field, since neither the lookup nor std::get is guarded. The two flags are there only
    // because FindOption writes to them.
    const OptionEntry& option = *FindOption(std::string("-") + name, &english, &negated);
    check_range(cd, console, option, cd.*std::get<int32_t control_data::*>(option.field));
  }
  // An empty format means none was given and passes. The comparison is exact, so "PNG" is refused.
  if (!cd.format.empty() && cd.format != "bmp" && cd.format != "png") {
    Print(console, Channel::err, "quorvane: --format %s is not one of bmp, png\n",
          QuotedName(cd.format).c_str());
    usage_end();
  }
  // Only receives the parsed colour; the check needs the success or failure of the parse and
  // discards the bytes.
  uint8_t rgb[3];
  if (!cd.background.empty() && !parse_rgb_hex(cd.background.c_str(), rgb)) {
    Print(console, Channel::err, "quorvane: --background %s is not a colour RRGGBB\n",
          QuotedName(cd.background).c_str());
    usage_end();
  }
  // An image is no text for a terminal.
  if (cd.outfile == "-" && isatty(STDOUT_FILENO)) {
    Print(console, Channel::err,
          "quorvane: standard output is a terminal: redirect it to write the image there\n");
    usage_end();
  }
  // Nobody types an image: waiting for one would look like a hang.
  if (cd.infile == "-" && isatty(STDIN_FILENO)) {
    // A named input never gets this far, as isatty is asked only when the name is exactly "-".
    Print(console, Channel::err,
          "quorvane: standard input is a terminal: redirect an image into it to read it there\n");
    usage_end();
  }
  // Not-a-number and infinities mean nothing as a setting.
  for (const OptionEntry& o : OptionTable()) {
    // Goes through the stored fields, so it covers a real value however it came into the record,
    // not only one that real_value has parsed.
    if (KindOf(o) != OptionKind::real) continue;
    const double v = cd.*std::get<double control_data::*>(o.field);
    if (!std::isfinite(v)) {
      Print(console, Channel::err, "quorvane: %s %f is not a finite number\n",
            SpelledName(cd, o).c_str(), v);
      usage_end();
    }
  }
}
