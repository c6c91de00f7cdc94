// The program run: settings, input, quantizer, time log and output.
#pragma once

// Runs one conversion as the command line asks; returns the exit status.
int quorvane_main(int argc, char** argv);
