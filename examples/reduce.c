/* Reduces a generated 64x48 picture to 8 colours and prints the palette. */
#include <stdio.h>

#include <quorvane/quorvane.h>

/* Settings go in first, then the run yields a result whose palette and indices are printed before
   it is freed. One status covers both option and run, so either failure takes the same exit with
   1. */
int main(void) {
  enum { W = 64, H = 48 };
  static uint8_t pixels[H][W][3];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      /* At the far edges 63 * 4 = 252 and 47 * 5 = 235 still fit a byte, so neither gradient
         wraps. */
      pixels[y][x][0] = (uint8_t)(x * 4);       /* red grows to the right */
      pixels[y][x][1] = (uint8_t)(y * 5);       /* green grows downwards */
      pixels[y][x][2] = (uint8_t)(255 - x * 2); /* blue fades */
    }

  qv_settings* settings = qv_settings_create();
  char* message = NULL;
  qv_result* result = NULL;
  qv_status status = qv_settings_set(settings, "--colors", "8", &message);
  /* A rejected option skips the run. Rows are packed, so the stride is 64 * 3 = 192 bytes. */
  if (status == QV_OK) status = qv_run(settings, &pixels[0][0][0], W, H, W * 3, &result, &message);
  if (status != QV_OK) {
    fprintf(stderr, "quorvane failed (%s): %s\n", qv_status_text(status), message);
    qv_message_free(message);
    qv_settings_free(settings);
    return 1;
  }

  const uint8_t* palette = qv_result_palette(result);
  const uint8_t* index = qv_result_indices8(result);
  printf("quorvane %s: %d colours, top-left pixel uses entry %d\n", qv_version(),
         qv_result_palette_size(result), index[0]);
  /* Entry k starts at byte 3 * k, so entry 7 occupies bytes 21 to 23. */
  for (int k = 0; k < qv_result_palette_size(result); ++k)
    printf("%d: #%02x%02x%02x\n", k, palette[3 * k], palette[3 * k + 1], palette[3 * k + 2]);

  qv_result_free(result);
  qv_settings_free(settings);
  return 0;
}
