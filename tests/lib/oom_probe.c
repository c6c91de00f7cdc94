/* Runs the library with its address space limited to what the process has
 * mapped plus argv[1] MiB, prints the message and exits with the status. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "quorvane/quorvane.h"

int main(int argc, char** argv) {
  enum { W = 1500, H = 1500 };
  uint8_t* pixels = malloc((size_t)W * H * 3);
  qv_settings* settings = qv_settings_create();
  if (argc < 2 || !pixels || !settings) return 100;
  /* One thread: the limit is for the run's buffers, not for thread stacks. */
  if (qv_settings_set(settings, "--threads", "1", NULL) != QV_OK) return 103;
  for (size_t i = 0; i < (size_t)W * H * 3; ++i) pixels[i] = (uint8_t)(i * 7919 >> 3);

  unsigned long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm || fscanf(statm, "%lu", &pages) != 1) return 101;
  fclose(statm);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * 4096 + strtoul(argv[1], NULL, 10) * 1048576;
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 102;

  qv_result* result = NULL;
  char* message = NULL;
  const qv_status status = qv_run(settings, pixels, W, H, W * 3, &result, &message);
  printf("%s\n", message ? message : "(no message)");
  qv_message_free(message);
  qv_result_free(result);
  qv_settings_free(settings);
  free(pixels);
  return (int)status;
}
