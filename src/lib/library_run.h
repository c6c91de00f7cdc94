// A run of the C library: checks the image and the memory it needs, runs it
// as the command line does and turns every way a run can end into a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/run_end.h"
#include "lib/result.h"
#include "lib/settings.h"

// Never throws. On failure *result is null and *message holds the message,
// without its newline.
qv_status LibraryRun(const qv_settings& settings, const uint8_t* pixels, int32_t width,
                     int32_t height, size_t stride, qv_result** result, std::string* message);

// Everything about the image that can be known without reading a pixel:
// QV_OK, or the status with *message set.
qv_status CheckGeometry(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                        std::string* message);

// The status of a run that ended (RunEnd) for this reason.
qv_status StatusOf(EndReason reason);
