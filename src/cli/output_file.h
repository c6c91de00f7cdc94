// Writing the output file so that a failed or interrupted run never leaves a
// partial file behind nor destroys an existing one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes a temporary file beside path with write(stream), then renames it over
// path. SIGINT, SIGTERM and SIGHUP during the write remove the temporary file
// before the process ends. Returns false and sets *error to a one-line reason
// (the system's) when anything fails; the temporary file is then removed and
// path is untouched.
bool write_file_atomically(const std::string& path, const std::function<bool(FILE*)>& write,
                           std::string* error);
