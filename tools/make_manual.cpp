// Writes the man page and the bash completion from the option table, so that
// neither can miss an option or drift from what the parser accepts.
// Usage: make_manual <quorvane.1> <bash completion file>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/english_help.h"
#include "core/control_data.h"
#include "quorvane/version.h"

namespace {

// Two generators run over the same option entries. write_man prints roff as it goes, taking the
// options group by group through write_option, while write_completion first gathers the spellings
// and the values to offer, then prints one bash function around them. Text taken from the tables
// passes through roff() on its way to the man page, whereas the fixed blocks there carry their
// escapes already. main opens both files, runs both writers and judges success only after closing
// the streams.
const char kParallel[] =
    "ls *.jpg | xargs -P 4 -I{} sh -c 'quorvane -i \"$1\" -o \"${1%.*}-16.png\" --colors 16 -q' _ "
    "{}";

// The order here is the order of the sections in the man page. An option whose group is not listed
// gets no entry there, though the completion, which walks the table directly, still offers it.
const OptionGroup kGroups[] = {OptionGroup::palette, OptionGroup::space,     OptionGroup::edges,
                               OptionGroup::cut,     OptionGroup::diffusion, OptionGroup::filters,
                               OptionGroup::output,  OptionGroup::run};

// Text for roff: backslashes and dashes escaped, no line taken for a request.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each input character is looked at once, so the backslashes added here are not escaped again:
    // --colors becomes \-\-colors. The double quote needs its own escape because a plain one would
    // group words in the argument of a macro such as .B.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == '"')
      out += "\\(dq";
    else
      out += c;
  }
  // roff takes a line that begins with a dot or an apostrophe as a request; the zero-width \& in
  // front prevents that, so .png becomes \&.png. Only the start of the whole string is guarded, so
  // the text must be a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string capitalised(std::string s) {
  // The cast matters because toupper is undefined for a negative char, which a byte above 127 can
  // be.
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// "--colors N, -irosuu N" with the option names in bold, values in italics.
std::string spelling_roff(const std::string& spellings) {
  std::string out;
  std::istringstream parts(spellings);
  std::string word;
  bool first = true;
  while (parts >> word) {
    // The comma is taken off before the font is chosen and put back after \fR, so it stays in the
    // roman face. "--colors N," comes out as \fB\-\-colors\fR \fIN\fR, with the comma last.
    const bool comma = word.back() == ',';
    if (comma) word.pop_back();
    if (!first) out += ' ';
    first = false;
    // The test looks at the raw word, since after roff() an option begins with a backslash and no
    // longer with a dash.
    out += (word[0] == '-' ? "\\fB" : "\\fI") + roff(word) + "\\fR";
    if (comma) out += ',';
  }
  return out;
}

void write_option(std::ostream& man, const OptionEntry& o) {
  std::string spellings = EnglishSpellings(o);
  const std::string original = OriginalSpelling(o);
  // The separator goes in only when there is an English spelling to separate from, so an option
  // with just its original spelling does not start with a comma.
  if (!original.empty()) spellings += (spellings.empty() ? "" : ", ") + original;
  man << ".TP\n" << spelling_roff(spellings) << "\n" << roff(capitalised(o.meaning)) << ".";
  const std::string range = RangeText(o), fallback = DefaultText(o);
  // A checked range is described as enforced, an unchecked one as advice. The second branch prints
  // o.range itself; there RangeText only decides whether there is a range to mention.
  if (!range.empty() && o.checked)
    man << "\nRange " << roff(range) << "; a value outside it is refused.";
  else if (!range.empty())
    man << "\nAdvised range " << roff(o.range) << "; a value outside it is used as given.";
  if (!fallback.empty()) man << "\nDefault " << roff(fallback) << ".";
  man << "\n";
  // Leaving here keeps an empty indented block out of the page for options without named values.
  if (o.names.empty()) return;
  man << ".RS\n";
  // For a preset the value is an index into Presets(), so it must lie within that list, and the
  // page shows the settings it stands for. For other options the number is printed, because it is
  // accepted as well as the name.
  for (const ValueName& n : o.names) {
    man << ".TP 18\n.B " << roff(n.name) << "\n";
    if (o.action == OptionAction::preset)
      man << roff(n.meaning) << ": " << roff(PresetText(Presets()[size_t(n.value)])) << "\n";
    else
      man << "(" << n.value << ") " << roff(n.meaning) << "\n";
  }
  // This closes the .RS above; without it the following options would be indented one level deeper
  // each time.
  man << ".RE\n";
}

void write_man(std::ostream& man) {
  // Requests such as .SH count only at the start of a line, so each piece of text written here has
  // to end with a newline before the next request. Dashes and backslashes in these literals are
  // escaped by hand, as they do not go through roff().
  man << ".TH QUORVANE 1 \"\" \"quorvane " << QUORVANE_VERSION_STRING
      << "\" \"User Commands\"\n"
         ".SH NAME\n"
         "quorvane \\- reduce the colours of an image by an edge\\-aware median cut\n"
         ".SH SYNOPSIS\n"
         ".B quorvane\n"
         ".B \\-i\n"
         ".I file\n"
         ".B \\-o\n"
         ".I name\n"
         ".RI [ options ]\n"
         ".SH DESCRIPTION\n"
         ".B quorvane\n"
         "reads an image and writes it again with a palette of at most the requested number\n"
         "of colours.\n"
         "It cuts the image's colours into boxes along their principal axis, in a working\n"
         "colour space chosen by the options, setting edge pixels aside so that they do not\n"
         "steer the palette; k\\-means iterations can refine the palette, and error diffusion\n"
         "can spread what each pixel loses over its neighbours.\n"
         "Its results are exact and reproducible: the same input and options give the same\n"
         "bytes on every machine and with any number of threads.\n"
         ".PP\n"
         "Every option has an English spelling and, where the program had one before, its\n"
         "original spelling; both take the same values and can be mixed, the later one\n"
         "winning.\n"
         "An English option's value may follow an equals sign\n"
         "(\\fB\\-\\-colors=16\\fR).\n"
         "Options with named values also take the number of the original option.\n"
         "Arguments that do not begin with a dash are ignored.\n"
         ".SH OPTIONS\n";
  // The table is walked once for each group, so options of one group need not stand together in
  // it; within a section they keep their table order.
  for (OptionGroup g : kGroups) {
    man << ".SS " << GroupTitle(g) << "\n";
    for (const OptionEntry& o : OptionTable())
      if (o.group == g) write_option(man, o);
  }
  man << ".SH OUTPUT\n"
         "Counts go to standard output (\\fBhsize=\\fR..., \\fBEDGE gasosuu=\\fR...);\n"
         "time stamps, traces and every diagnostic go to standard error.\n"
         "With \\fB\\-\\-quiet\\fR only errors and warnings are printed, and the line of\n"
         "\\fB\\-\\-report\\fR when it is asked for.\n"
         "When standard error is a terminal, a run longer than about a second shows a\n"
         "progress line there, erased when done, so a captured standard error is the same\n"
         "as without one.\n"
         ".SH EXIT STATUS\n"
         ".TP\n.B 0\n"
         "The image was written, or help or the version was printed.\n"
         ".TP\n.B 1\n"
         "The run failed: the input could not be read or is no image the program reads,\n"
         "the output could not be written, the settings made the colour values non\\-finite,\n"
         "the eigen solver did not converge, or memory ran out.\n"
         ".TP\n.B 2\n"
         "The command line is wrong: an unknown option, a missing or malformed value, a\n"
         "value out of range, no \\fB\\-i\\fR or \\fB\\-o\\fR, \\fB\\-o \\-\\fR with standard\n"
         "output a terminal, or \\fB\\-i \\-\\fR with standard input a terminal.\n"
         ".TP\n.B 98\n"
         "With \\fB\\-\\-skip\\-if\\-larger\\fR: the output would have been larger than the\n"
         "input file, and nothing was written.\n"
         ".TP\n.B 99\n"
         "With \\fB\\-\\-max\\-error\\fR: even \\fB\\-\\-colors\\fR colours miss the mean\n"
         "CIEDE2000 asked for, and nothing was written.\n"
         ".SH FILES\n"
         ".TP\n.I file\n"
         "The input image given by \\fB\\-i\\fR, read and never changed: a BMP (1 to 32 bits\n"
         "a pixel, palettized, run\\-length coded or bit fields), a PNG of any colour type\n"
         "and depth, or a baseline or progressive JPEG, recognised by its content, never\n"
         "by its name.\n"
         "Transparent pixels are composited over \\fB\\-\\-background\\fR.\n"
         "\\fB\\-i \\-\\fR reads standard input.\n"
         ".TP\n.IB name .png\n"
         "An output name ending in \\fB.png\\fR, in any case: a palette PNG of that exact\n"
         "name for at most 256 colours, else an RGB PNG.\n"
         ".TP\n.IB name .bmp\n"
         "Any other output name gets \\fB.bmp\\fR appended: an 8\\-bit palettized BMP for at\n"
         "most 256 colours, else a 24\\-bit BMP.\n"
         "\\fB\\-o \\-\\fR writes the image to standard output, as BMP or as\n"
         "\\fB\\-\\-format\\fR says, and the counts to standard error.\n"
         ".PP\n"
         "An output file is written beside its place and moved there only when complete,\n"
         "so a failed or interrupted run leaves an existing file as it was.\n"
         "A FIFO, a device, or a file in a directory the caller cannot write into is written\n"
         "in place instead, as the shell's \\fB>\\fR would write it; there a write that fails\n"
         "part way leaves what it wrote.\n"
         "The program reads no configuration file, and of the environment only \\fBTZ\\fR,\n"
         "for the time zone of its time stamps.\n"
         ".SH EXAMPLES\n";
  for (const Example& e : Examples())
    man << ".TP\n.B " << roff(e.command) << "\n" << roff(capitalised(e.meaning)) << ".\n";
  // This command is held in this file and not in Examples(), so it is added by hand after the
  // loop. It depends on roff() for its quotes and dashes.
  man << ".TP\n.B " << roff(kParallel) << "\n"
      << "Every JPEG of the folder to a 16\\-colour PNG, four at a time.\n";
}

std::string join(const std::vector<std::string>& words) {
  std::string s;
  // The separator is a single space, which compgen -W splits on in the generated script.
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// One case of the completion: the spellings it matches and what it offers.
struct Case {
  // The patterns are shell case alternatives joined by bars; the body is the shell text to run for
  // them, empty when there is nothing to offer.
  std::string patterns, body;
};

void write_completion(std::ostream& sh) {
  std::vector<std::string> all;
  std::vector<Case> cases;
  // Only the latest case is compared, so neighbours with equal bodies share one entry, as in a|b,
  // while equal bodies farther apart get separate entries. That costs some length but does not
  // change what is offered.
  auto add = [&](const std::string& spelled, const std::string& body) {
    if (!cases.empty() && cases.back().body == body)
      cases.back().patterns += "|" + spelled;
    else
      cases.push_back({spelled, body});
  };
  for (const OptionEntry& o : OptionTable()) {
    if (o.name) all.push_back(std::string("-") + o.name);
    if (o.english) all.push_back(std::string("--") + o.english);
    if (o.negation) all.push_back(std::string("--") + o.negation);
    std::vector<std::string> numbers, words;
    for (const ValueName& n : o.names) {
      numbers.push_back(std::to_string(n.value));
      words.push_back(n.name);
    }
    // An on/off option offers 0 and 1 after its original spelling, replacing any numbers collected
    // from its names.
    if (o.english_flag || o.negation) numbers = {"0", "1"};
    // A text value of a few words: "bmp|png".
    if (KindOf(o) == OptionKind::text && std::string(o.value).find('|') != std::string::npos) {
      std::istringstream in(o.value);
      for (std::string w; std::getline(in, w, '|');) words.push_back(w);
    }
    // A file name wins over a word list. An empty body still makes a case, and its return keeps
    // the script from offering files or options where a free value, such as a plain number, is
    // expected.
    auto body = [&](const std::vector<std::string>& values) -> std::string {
      if (o.given) return "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"; // a file name
      if (values.empty()) return "";
      return "      COMPREPLY=($(compgen -W \"" + join(values) + "\" -- \"$cur\"))\n";
    };
    // The English spelling offers words and the original one below offers numbers. An option that
    // takes no value gets no case, so the word after it is completed as usual.
    if (o.english && !o.english_flag && o.value && KindOf(o) != OptionKind::flag)
      add(std::string("--") + o.english, body(words));
    if (o.name && o.value && o.action == OptionAction::set)
      add(std::string("-") + o.name, body(numbers));
  }
  std::ostringstream text;
  // The return in each case leaves the function at once; otherwise the general completion at its
  // end would overwrite COMPREPLY.
  for (const Case& c : cases)
    text << "    " << c.patterns << ")\n" << c.body << "      return ;;\n";
  // With '=' as a word break, --format=p reaches the function as three words: --format, = and p.
  // While the cursor is on the '=', prev is already the option and cur is emptied; once p is
  // typed, prev is the '=' and the option is found two words back. Only when no case matches does
  // the script fall through to option names, for a word starting with a dash, or to file names.
  sh << "# bash completion for quorvane " << QUORVANE_VERSION_STRING
     << "; generated from its option table.\n"
        "_quorvane() {\n"
        "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "  # --name=value: bash splits at the '='.\n"
        "  if [[ $cur == = ]]; then\n"
        "    cur=\n"
        "  elif [[ $prev == = ]]; then\n"
        "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "  fi\n"
        "  case $prev in\n"
     << text.str()
     << "  esac\n"
        "  if [[ $cur == -* ]]; then\n"
        "    COMPREPLY=($(compgen -W \""
     << join(all)
     << "\" -- \"$cur\"))\n"
        "    return\n"
        "  fi\n"
        "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "}\n"
        "complete -o filenames -F _quorvane quorvane\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_manual <quorvane.1> <completion file>\n");
    return 2;
  }
  // Both files are truncated here, before anything is generated. A failed open is not reported
  // yet: the stream ignores the writes and keeps its error for the test below.
  std::ofstream man(argv[1]), sh(argv[2]);
  write_man(man);
  write_completion(sh);
  // Closing flushes the buffers, so a full disk may show only now. The streams must therefore be
  // tested after this, not before.
  man.close();
  sh.close();
  if (!man || !sh) {
    std::fprintf(stderr, "make_manual: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
