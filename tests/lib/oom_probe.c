/* Runs the library and, once the run is under way (its memory check passed),
 * limits its address space to what the process has mapped plus argv[1] MiB;
 * prints the message and exits with the status. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "quorvane/quorvane.h"

static unsigned long slack_mib = 0;
static int limited = 0;

/* The first report of progress comes after the check and the first buffers. */
static int limit_now(void* user, qv_stage stage, int64_t done, int64_t total) {
  (void)user, (void)stage, (void)done, (void)total;
  if (limited) return 0;
  limited = 1;
  unsigned long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm || fscanf(statm, "%lu", &pages) != 1) exit(101);
  fclose(statm);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * 4096 + slack_mib * 1048576;
  if (setrlimit(RLIMIT_AS, &limit) != 0) exit(102);
  return 0;
}

int main(int argc, char** argv) {
  enum { W = 1500, H = 1500 };
  uint8_t* pixels = malloc((size_t)W * H * 3);
  qv_settings* settings = qv_settings_create();
  if (argc < 2 || !pixels || !settings) return 100;
  slack_mib = strtoul(argv[1], NULL, 10);
  /* One thread: the limit is for the run's buffers, not for thread stacks. */
  if (qv_settings_set(settings, "--threads", "1", NULL) != QV_OK) return 103;
  if (qv_settings_set(settings, "--kmeans", NULL, NULL) != QV_OK) return 105;
  qv_settings_set_progress(settings, limit_now, NULL);
  for (size_t i = 0; i < (size_t)W * H * 3; ++i) pixels[i] = (uint8_t)(i * 7919 >> 3);

  qv_result* result = NULL;
  char* message = NULL;
  const qv_status status = qv_run(settings, pixels, W, H, W * 3, &result, &message);
  printf("%s\n", message ? message : "(no message)");
  qv_message_free(message);
  qv_result_free(result);
  qv_settings_free(settings);
  free(pixels);
  return limited ? (int)status : 104;
}
