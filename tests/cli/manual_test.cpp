// The man page and the bash completion made from the option table, and what
// `cmake --install` puts in place.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/english_help.h"
#include "cli/run_binary.h"
#include "core/control_data.h"

namespace {

// A status of -1 stands for a command that could not be started or whose shell did not exit
// normally, so a single comparison with 0 catches those cases along with ordinary failures.
struct Shell {
  int status = -1;
  std::string output; // standard output and standard error together
};

Shell shell(const std::string& command) {
  Shell r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // The pipe is read to its end before pclose: a command with much output would otherwise block on
  // a full pipe or be cut off by SIGPIPE, and its status would be wrong.
  for (size_t got; (got = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, got);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// The spelling as the man page's roff source writes it.
std::string roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Only the hyphen is escaped, so --edge turns into \-\-edge. A name holding a backslash would
    // pass unchanged and would need a rule of its own.
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// Up to three spellings: the old name takes one dash, the English name and its negation two. Names
// the entry lacks are null and must be skipped, since a std::string cannot be made from null.
std::vector<std::string> spellings(const OptionEntry& o) {
  std::vector<std::string> s;
  if (o.name) s.push_back(std::string("-") + o.name);
  if (o.english) s.push_back(std::string("--") + o.english);
  if (o.negation) s.push_back(std::string("--") + o.negation);
  return s;
}

TEST(Manual, ManPageCoversEveryOptionTheExitStatusesFilesAndExamples) {
  const std::string man = read_file(QUORVANE_MAN_PAGE);
  // The groups are written out here, so a new OptionGroup has to be added by hand before its
  // heading is looked for.
  for (OptionGroup g :
       {OptionGroup::palette, OptionGroup::space, OptionGroup::edges, OptionGroup::cut,
        OptionGroup::diffusion, OptionGroup::filters, OptionGroup::output, OptionGroup::run})
    EXPECT_NE(man.find(std::string(".SS ") + GroupTitle(g) + "\n"), std::string::npos);
  for (const OptionEntry& o : OptionTable()) {
    // The closing \fR is part of the search, so a short name cannot be satisfied by a longer one
    // that begins with it.
    for (const std::string& s : spellings(o))
      EXPECT_NE(man.find("\\fB" + roff(s) + "\\fR"), std::string::npos) << s;
    // Named values are looked for anywhere in the page, not under their own option; two options
    // sharing a value name are both satisfied by one line.
    for (const ValueName& n : o.names)
      EXPECT_NE(man.find(".B " + roff(n.name) + "\n"), std::string::npos) << n.name;
  }
  for (const char* section : {".SH EXIT STATUS\n", ".SH FILES\n", ".SH EXAMPLES\n"})
    EXPECT_NE(man.find(section), std::string::npos) << section;
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n"})
    EXPECT_NE(man.find(status), std::string::npos) << status;
  for (const Example& e : Examples())
    EXPECT_NE(man.find(".B " + roff(e.command) + "\n"), std::string::npos) << e.command;
}

TEST(Manual, ManPageRendersWithoutWarnings) {
  if (shell("command -v man").status != 0) GTEST_SKIP() << "man is not installed";
  Shell r = shell(std::string("MANWIDTH=80 man --warnings -l '") + QUORVANE_MAN_PAGE +
                  "' 2>&1 >/dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // The width is fixed so that line breaks do not depend on the terminal. The text sought shows
  // the escaped hyphens rendered as plain ones, with the English spelling first.
  Shell text = shell(std::string("MANWIDTH=80 man -l '") + QUORVANE_MAN_PAGE + "'");
  EXPECT_NE(text.output.find("--edge-threshold N, -et N"), std::string::npos) << text.output;
}

// What the completion offers after the words given, the last one being typed.
std::set<std::string> complete(const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& w : words) array += " '" + w + "'";
  // The completion script is $0, and the program name and words become COMP_WORDS. For --kernel s
  // there are three arguments, so COMP_CWORD is 2 and points at the s. Words are put in single
  // quotes and must hold none themselves.
  Shell r = shell(std::string("bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
                              "COMP_CWORD=$(($# - 1)); _quorvane; printf \"%s\\n\" "
                              "\"${COMPREPLY[@]}\"' '") +
                  QUORVANE_COMPLETION + "' quorvane" + array);
  std::set<std::string> offered;
  std::istringstream in(r.output);
  // With nothing to offer, printf still prints one empty line, which is dropped. Shell errors
  // arrive in the same output and so show up as unexpected offers.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(Manual, CompletionOffersEverySpellingAndEveryNamedValue) {
  if (shell("command -v bash").status != 0) GTEST_SKIP() << "bash is not installed";
  std::set<std::string> all;
  for (const OptionEntry& o : OptionTable())
    for (const std::string& s : spellings(o)) all.insert(s);
  EXPECT_EQ(complete({"-"}), all);
  EXPECT_EQ(complete({"--dif"}), std::set<std::string>{"--diffusion"});
  for (const OptionEntry& o : OptionTable()) {
    if (o.names.empty()) continue;
    std::set<std::string> words, numbers;
    for (const ValueName& n : o.names) {
      words.insert(n.name);
      numbers.insert(std::to_string(n.value));
    }
    // The English spelling offers the value names, the old one their numbers. An entry with named
    // values must have an English spelling, for it is used here without a null check.
    EXPECT_EQ(complete({std::string("--") + o.english, ""}), words) << o.english;
    // Bash normally splits a word at the equals sign, so --space= reaches the completion as three
    // words, the last one empty.
    EXPECT_EQ(complete({std::string("--") + o.english, "=", ""}), words) << o.english;
    if (o.name) {
      EXPECT_EQ(complete({std::string("-") + o.name, ""}), numbers) << o.name;
    }
  }
  EXPECT_EQ(complete({"--kernel", "s"}), (std::set<std::string>{"sierra-lite", "stucki"}));
  EXPECT_EQ(complete({"--colors", ""}), std::set<std::string>{}) << "a number, nothing to offer";
  const std::string manual = std::string(QUORVANE_SOURCE_DIR) + "/tools/make_man";
  // The option takes a file name, so paths are offered. A second file in tools beginning with
  // make_man would break this expectation.
  EXPECT_EQ(complete({"-i", manual}), std::set<std::string>{manual + "ual.cpp"});
}

TEST(Manual, InstallPutsTheProgramManPageAndCompletionInPlace) {
  TempDir prefix;
  // The install step copies from the build directory, so the program must already be built; the
  // prefix keeps the files inside the temporary directory.
  Shell r = shell(std::string("'") + QUORVANE_CMAKE + "' --install '" + QUORVANE_BUILD_DIR +
                  "' --prefix '" + prefix.path + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(prefix.file("share/man/man1/quorvane.1")), read_file(QUORVANE_MAN_PAGE));
  EXPECT_EQ(read_file(prefix.file("share/bash-completion/completions/quorvane")),
            read_file(QUORVANE_COMPLETION));
  std::string version = "'";
  version += prefix.file("bin/quorvane");
  version += "' --version";
  // Running the installed copy shows that it starts from its new place. Only the beginning of the
  // line is compared, not the version number.
  Shell v = shell(version);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output.rfind("quorvane ", 0), 0u) << v.output;
}

} // namespace
