// quorvane: reduces the colours of a 24-bit BMP.
#include "cli/run.h"

int main(int argc, char** argv) { return quorvane_main(argc, argv); }
