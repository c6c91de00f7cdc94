// The settings handle of the C library: the command line's settings record,
// set and read one option at a time with the command line's own rules, and
// the callbacks of the runs made with it.
#pragma once

#include <cstddef>
#include <string>

#include "core/control_data.h"
#include "quorvane/quorvane.h"

struct qv_settings {
  control_data cd;
  qv_log_fn log = nullptr;
  void* log_user = nullptr;
  qv_progress_fn progress = nullptr;
  void* progress_user = nullptr;
};

// Starts with every setting at its default.
void InitSettings(qv_settings* s);

// Sets the option spelled `name` ("-irosuu", "--colors", or either without
// its dashes) from `value` (null for a spelling that takes none). On failure
// the settings are unchanged and *message holds the command line's message
// for it, without its newline.
qv_status SetSetting(qv_settings* s, const char* name, const char* value, std::string* message);

// The value a run would use for the option, as text; false with *status set
// when there is none.
bool GetSetting(const qv_settings& s, const char* name, std::string* value, qv_status* status);

// The record a run uses: the settings with what depends on them taken
// together applied.
control_data RunSettings(const qv_settings& s);
