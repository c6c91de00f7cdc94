// A locale whose decimal point is a comma, made by the test itself with
// localedef from a definition of its own (the machine need not have one
// installed; the locales package gives localedef its character maps).
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes the locale in a fresh scratch directory and sets LC_NUMERIC to it;
// Leave() puts back the C locale and removes the directory.
class CommaLocale {
 public:
  CommaLocale() {
    char pattern[] = "/tmp/quorvane-locale-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    std::ofstream(dir_ + "/comma.def")
        << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
           "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
    const std::string make = "localedef -c -i " + dir_ + "/comma.def -f UTF-8 " + dir_ +
                             "/xx_COMMA.UTF-8 >/dev/null 2>&1";
    if (std::system(make.c_str()) == -1) return;
    setenv("LOCPATH", dir_.c_str(), 1);
    ok_ = setlocale(LC_NUMERIC, "xx_COMMA.UTF-8") && std::strtod("0.5", nullptr) == 0.0;
  }
  ~CommaLocale() { Leave(); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether the process now reads "0,5" as a half.
  bool ok() const { return ok_; }

  void Leave() {
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }

 private:
  std::string dir_;
  bool ok_ = false;
};
