// The C interface: handles, and the boundary that no exception crosses.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/library_run.h"
#include "lib/result.h"
#include "lib/settings.h"
#include "quorvane/quorvane.h"

namespace {

// A copy the caller frees with qv_message_free; null when it does not fit.
void GiveMessage(char** out, const std::string& text) {
  if (!out) return;
  *out = static_cast<char*>(std::malloc(text.size() + 1));
  // The extra byte carries the terminating NUL. When malloc fails, *out has already become null
  // and the caller simply gets no text.
  if (*out) std::memcpy(*out, text.c_str(), text.size() + 1);
}

const char kNullArgument[] = "quorvane: a null handle or argument";

} // namespace

extern "C" {

const char* qv_version(void) { return QUORVANE_VERSION_STRING; }

const char* qv_status_text(qv_status status) {
  switch (status) {
    case QV_OK: return "ok";
    case QV_ERROR_NULL_ARGUMENT: return "null argument";
    case QV_ERROR_GEOMETRY: return "invalid image geometry";
    case QV_ERROR_UNKNOWN_SETTING: return "unknown setting";
    case QV_ERROR_BAD_VALUE: return "bad setting value";
    case QV_ERROR_OUT_OF_RANGE: return "setting out of range";
    case QV_ERROR_SOLVER: return "eigen solver failure";
    case QV_ERROR_NON_FINITE: return "non-finite working values";
    case QV_ERROR_NO_MEMORY: return "out of memory";
    case QV_ERROR_CANCELLED: return "cancelled";
    case QV_ERROR_INTERNAL: return "internal error";
  }
  // Reached for a number outside the enum, which a C caller can pass.
  return "unknown status";
}

// Pairs with the malloc in GiveMessage; a null message is accepted, as free ignores it.
void qv_message_free(char* message) { std::free(message); }

qv_settings* qv_settings_create(void) {
  try {
    auto* s = new qv_settings;
    InitSettings(s);
    return s;
  } catch (...) {
    // An exception must not cross into C, so a failed allocation is reported as a null handle.
    return nullptr;
  }
}

qv_settings* qv_settings_copy(const qv_settings* settings) {
  if (!settings) return nullptr;
  try {
    return new qv_settings(*settings);
  } catch (...) {
    return nullptr;
  }
}

// Deleting null does nothing, so the null handle of a failed create or copy may be passed here.
void qv_settings_free(qv_settings* settings) { delete settings; }

qv_status qv_settings_set(qv_settings* settings, const char* name, const char* value,
                          char** message) {
  // Cleared before any check, so a caller that gets QV_OK finds null here and not an old pointer.
  if (message) *message = nullptr;
  if (!settings || !name) {
    GiveMessage(message, kNullArgument);
    return QV_ERROR_NULL_ARGUMENT;
  }
  try {
    std::string text;
    // value is not checked above: a null one reaches SetSetting as it is, and the status from
    // there is returned unchanged.
    const qv_status status = SetSetting(settings, name, value, &text);
    if (status != QV_OK) GiveMessage(message, text);
    return status;
  } catch (...) {
    GiveMessage(message, "quorvane: out of memory");
    return QV_ERROR_NO_MEMORY;
  }
}

qv_status qv_settings_get(const qv_settings* settings, const char* name, char* value, size_t size) {
  if (!settings || !name || !value || size == 0) return QV_ERROR_NULL_ARGUMENT;
  // From here on, a call that fails leaves an empty string in the buffer, since value is written
  // again only on success.
  value[0] = '\0';
  try {
    std::string text;
    qv_status status = QV_OK;
    if (!GetSetting(*settings, name, &text, &status)) return status;
    // The text is never cut short, and the buffer must also hold the NUL: a value of five
    // characters fits a size of 6 but not of 5.
    if (text.size() >= size) return QV_ERROR_NULL_ARGUMENT;
    std::memcpy(value, text.c_str(), text.size() + 1);
    return QV_OK;
  } catch (...) {
    return QV_ERROR_NO_MEMORY;
  }
}

void qv_settings_set_log(qv_settings* settings, qv_log_fn log, void* user) {
  if (!settings) return;
  settings->log = log;
  // Without a callback the user pointer is dropped as well, so the settings keep no pointer that
  // nothing will use.
  settings->log_user = log ? user : nullptr;
}

// Run copies both fields into its ProgressRelay when it starts. A nonzero return from the callback
// is what Relay passes on as the request to stop.
void qv_settings_set_progress(qv_settings* settings, qv_progress_fn progress, void* user) {
  if (!settings) return;
  settings->progress = progress;
  settings->progress_user = progress ? user : nullptr;
}

namespace {

// qv_run and qv_run_rgba, by the bytes a pixel holds.
qv_status RunPixels(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                    int32_t height, size_t stride, int channels, qv_result** result,
                    char** message) {
  if (message) *message = nullptr;
  // Both outputs are cleared before the arguments are checked, so after an early refusal the
  // caller holds null and no leftover pointer.
  if (result) *result = nullptr;
  if (!settings || !pixels || !result) {
    GiveMessage(message, kNullArgument);
    return QV_ERROR_NULL_ARGUMENT;
  }
  std::string text;
  // LibraryRun reports its failures through the status and text, and leaves *result null when it
  // fails.
  const qv_status status =
      LibraryRun(*settings, pixels, width, height, stride, result, &text, channels);
  if (status != QV_OK) GiveMessage(message, text);
  return status;
}

} // namespace

qv_status qv_run(const qv_settings* settings, const uint8_t* pixels, int32_t width, int32_t height,
                 size_t stride, qv_result** result, char** message) {
  return RunPixels(settings, pixels, width, height, stride, 3, result, message);
}

qv_status qv_run_rgba(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                      int32_t height, size_t stride, qv_result** result, char** message) {
  // With 4 bytes a pixel Run also gathers an alpha plane, but hands it to the quantizer only if
  // some pixel's alpha differs from 255.
  return RunPixels(settings, pixels, width, height, stride, 4, result, message);
}

qv_status qv_check_memory(const qv_settings* settings, int32_t width, int32_t height,
                          uint64_t extra, char** message) {
  if (message) *message = nullptr;
  if (!settings) {
    GiveMessage(message, kNullArgument);
    return QV_ERROR_NULL_ARGUMENT;
  }
  try {
    std::string text;
    // No pixel is read: the rows are taken as packed.
    qv_status status =
        CheckGeometry(nullptr, width, height, width > 0 ? size_t(width) * 3 : 0, &text);
    if (status == QV_OK) {
      // The estimate is made only for a geometry that passed, so it works with positive sides and
      // a pixel count that fits 32 bits. An empty text means that the run fits.
      text = RunMemoryRefusal(*settings, width, height, extra);
      if (!text.empty()) status = QV_ERROR_NO_MEMORY;
    }
    if (status != QV_OK) GiveMessage(message, text);
    return status;
  } catch (...) {
    GiveMessage(message, "quorvane: out of memory");
    return QV_ERROR_NO_MEMORY;
  }
}

void qv_result_free(qv_result* result) { delete result; }

int32_t qv_result_width(const qv_result* result) { return result ? result->width : 0; }
int32_t qv_result_height(const qv_result* result) { return result ? result->height : 0; }
int32_t qv_result_palette_size(const qv_result* result) {
  return result ? result->palette_size : 0;
}

// Three bytes a colour, in the order R, G, B. The pointer leads into the result and ends with
// qv_result_free.
const uint8_t* qv_result_palette(const qv_result* result) {
  return result ? result->palette.data() : nullptr;
}

const uint8_t* qv_result_palette_rgba(const qv_result* result) {
  // Results of qv_remap and qv_run_shared carry no RGBA palette, so for them this gives null;
  // qv_result_palette still works.
  return result && !result->rgba.empty() ? result->rgba.data() : nullptr;
}

int qv_result_has_alpha(const qv_result* result) { return result && result->alpha ? 1 : 0; }

int qv_result_index_bits(const qv_result* result) {
  if (!result) return 0;
  // The indices of 256 colours run from 0 to 255 and fit a byte; 257 colours need 16 bits. Both
  // MakeResult functions split at the same count, and the three accessors must stay in step with
  // them.
  return result->palette_size <= 256 ? 8 : 16;
}

const uint8_t* qv_result_indices8(const qv_result* result) {
  // Only the array that matches the palette size is filled, so exactly one of the two index
  // accessors has data for a finished result.
  return result && result->palette_size <= 256 ? result->indices8.data() : nullptr;
}

const uint16_t* qv_result_indices16(const qv_result* result) {
  return result && result->palette_size > 256 ? result->indices16.data() : nullptr;
}

size_t qv_result_line_count(const qv_result* result) { return result ? result->starts.size() : 0; }

const char* qv_result_line(const qv_result* result, size_t line, qv_stream* stream) {
  if (!result || line >= result->starts.size()) return nullptr;
  if (stream) *stream = qv_stream(result->streams[line]);
  // Each line in text ends with its own NUL, so a pointer to its start serves as a complete C
  // string without a copy.
  return result->text.c_str() + result->starts[line];
}

const char* qv_result_time_text(const qv_result* result, qv_time which) {
  // which comes from C and may be any number; it indexes times, so it is held to the range of the
  // enum first.
  if (!result || which < QV_TIME_START || which > QV_TIME_KMEANS_END) return "";
  return result->times[which];
}

} // extern "C"
