// The "did you mean" suggestion for a mistyped option.
#include "core/suggest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/control_data.h"

namespace {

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
