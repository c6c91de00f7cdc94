// The command line: argv into the settings record, the original usage text,
// and the checks a run started from a shell needs before it reads anything.
#pragma once

#include "common/console.h"
#include "core/control_data.h"

// Overwrites fields from argv[1..argc-1], left to right. -h and -help print
// the usage text, --help the English help and --version the version, each
// ending the run with status 0; an unknown option or a missing or bad value
// ends it with a message and kExitUsage.
void option_set(int argc, char** argv, control_data* cd, const Console& console);

// The usage text and the settings line, on the error channel.
void print_help(const control_data* cd, const Console& console);

// Refuses, with a message and kExitUsage, a run without -i or -o, values that
// no stage can handle, a --format or --background it cannot read, -o - when
// standard output is a terminal and -i - when standard input is one.
void check_settings(const control_data& cd, const Console& console);
