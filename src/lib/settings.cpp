#include "lib/settings.h"

#include <locale.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "common/quote.h"
#include "core/quantize.h"

namespace {

// The option rules read numbers in the C locale of their own (strtod_l) and
// this file writes them with to_chars, so the host program's locale reaches
// neither. The scope puts the thread in the C locale as well, so that
// anything else formatted while a setting is made (a message with %f, say)
// reads as it does on the command line, which never sets a locale.
class CLocaleScope {
 public:
  CLocaleScope() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c) saved_ = uselocale(c);
  }
  ~CLocaleScope() {
    if (saved_) uselocale(saved_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t saved_ = locale_t(0);
};

// A console that keeps the error text, for the messages of a failed set.
struct Kept {
  std::string err;
  Console console() {
    Console c;
    c.user = this;
    c.write = [](void* user, Channel channel, const char* text, size_t size) {
      if (channel == Channel::err) static_cast<Kept*>(user)->err.append(text, size);
    };
    return c;
  }
  std::string message() const {
    std::string m = err;
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
  }
};

// The option a name spells, with the spelling as the command line would
// show it. A bare name is an original spelling if there is one.
const OptionEntry* Lookup(const char* name, std::string* spelled, bool* english, bool* negated) {
  const std::string_view given = name;
  if (given.starts_with("-")) {
    *spelled = given;
    return FindOption(given, english, negated);
  }
  for (const char* dashes : {"-", "--"}) {
    *spelled = std::string(dashes) + name;
    if (const OptionEntry* option = FindOption(*spelled, english, negated)) return option;
  }
  *spelled = std::string("--") + name;
  return nullptr;
}

// Files, the console and the program's own texts belong to the command line;
// a library run has numbers and presets only. The colour-count search of
// --max-error is the program's too: a library run would ignore it.
bool IsLibrarySetting(const OptionEntry& option) {
  if (option.action == OptionAction::preset) return true;
  if (option.action != OptionAction::set) return false;
  if (option.field == decltype(option.field){&control_data::max_error}) return false;
  if (option.group == OptionGroup::output) return false; // how files are written: GIF frames
  const OptionKind kind = KindOf(option);
  return kind == OptionKind::integer || kind == OptionKind::real;
}

std::string CommandLineOnly(const std::string& spelled) {
  return "quorvane: option " + QuotedName(spelled) + " is for the command line only";
}

std::string Unrecognised(const std::string& spelled) {
  Kept kept;
  print_unrecognised(spelled.c_str(), spelled, kept.console());
  return kept.message();
}

std::string RealText(double v) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

} // namespace

void InitSettings(qv_settings* s) {
  CLocaleScope c_locale; // the defaults are read from their texts too
  set_defaults(&s->cd);
}

qv_status SetSetting(qv_settings* s, const char* name, const char* value, std::string* message) {
  CLocaleScope c_locale;
  std::string spelled;
  bool english = false, negated = false;
  const OptionEntry* option = Lookup(name, &spelled, &english, &negated);
  if (!option) {
    *message = Unrecognised(spelled);
    return QV_ERROR_UNKNOWN_SETTING;
  }
  if (!IsLibrarySetting(*option)) {
    *message = CommandLineOnly(spelled);
    return QV_ERROR_UNKNOWN_SETTING;
  }
  const bool wants_value = takes_value(*option, english, negated);
  if (wants_value && !value) {
    *message = "quorvane: option " + QuotedName(spelled) + " needs a value";
    return QV_ERROR_BAD_VALUE;
  }
  if (!wants_value && value) {
    *message = "quorvane: option " + QuotedName(spelled) + " takes no value";
    return QV_ERROR_BAD_VALUE;
  }

  // Set on a copy, kept only once every check has passed.
  control_data next = s->cd;
  Kept kept;
  try {
    SetOption(&next, *option, english, negated, value, kept.console());
  } catch (const RunEnd&) {
    *message = kept.message();
    return QV_ERROR_BAD_VALUE;
  }
  control_data settled = next;
  settle_options(&settled);
  try {
    check_values(settled, kept.console());
  } catch (const RunEnd& end) {
    *message = kept.message();
    return end.reason == EndReason::out_of_range ? QV_ERROR_OUT_OF_RANGE : QV_ERROR_BAD_VALUE;
  }
  s->cd = std::move(next);
  return QV_OK;
}

bool GetSetting(const qv_settings& s, const char* name, std::string* value, qv_status* status) {
  std::string spelled;
  bool english = false, negated = false;
  const OptionEntry* option = Lookup(name, &spelled, &english, &negated);
  if (!option || !IsLibrarySetting(*option) || option->action != OptionAction::set) {
    *status = QV_ERROR_UNKNOWN_SETTING;
    return false;
  }
  const control_data cd = RunSettings(s);
  if (KindOf(*option) == OptionKind::real) {
    *value = RealText(cd.*std::get<double control_data::*>(option->field));
    return true;
  }
  const int32_t v = cd.*std::get<int32_t control_data::*>(option->field);
  if (english)
    for (const ValueName& n : option->names)
      if (n.value == v) {
        *value = n.name;
        return true;
      }
  *value = std::to_string(v);
  return true;
}

control_data RunSettings(const qv_settings& s) {
  control_data cd = s.cd;
  settle_options(&cd);
  cd.div = kQuantizerDiv;
  return cd;
}
