// quorvane: reduces the colours of an image (BMP, PNG or JPEG in; BMP or PNG out).
#include "cli/heap_tuning.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  PrepareHeap();
  return quorvane_main(argc, argv);
}
