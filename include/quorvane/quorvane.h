/* quorvane: colour reduction of an RGB image to a palette, as a C library.
 *
 * A run takes an image of 3 bytes a pixel (R, G, B) and a settings handle and
 * gives a result: the palette, one palette index a pixel and the console lines
 * the command-line program would print for the same image and settings.
 * Results are reproducible to the bit: the same image and settings give the
 * same bytes in every process, on every thread, whatever else runs beside.
 *
 *   qv_settings* s = qv_settings_create();
 *   qv_settings_set(s, "--colors", "16", NULL);
 *   qv_result* r;
 *   if (qv_run(s, pixels, width, height, width * 3, &r, NULL) == QV_OK) {
 *     ... qv_result_palette(r), qv_result_indices8(r) ...
 *     qv_result_free(r);
 *   }
 *   qv_settings_free(s);
 *
 * No function keeps state that a later run depends on, writes to the standard
 * streams or ends the process; the only thing a run leaves behind is its
 * helper threads, which wait in a pool of the process for later runs. Handles
 * may be used from any thread, one thread at a time for a settings handle
 * being changed; any number of runs may read one settings handle at once.
 */
#ifndef QUORVANE_QUORVANE_H
#define QUORVANE_QUORVANE_H

#include <stddef.h>
#include <stdint.h>

#include "quorvane/version.h"

#if defined(QV_BUILDING_LIBRARY)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call ends with. Every failure also has a message (see qv_run and
 * qv_settings_set). */
typedef enum qv_status {
  QV_OK = 0,
  QV_ERROR_NULL_ARGUMENT = 1,   /* a null handle or pointer, or a buffer too small */
  QV_ERROR_GEOMETRY = 2,        /* width or height below 1, a stride shorter than a row, or an
                                   image whose size does not fit in memory's address range */
  QV_ERROR_UNKNOWN_SETTING = 3, /* no such setting (or one only the command line has) */
  QV_ERROR_BAD_VALUE = 4,       /* a value the setting cannot take: not a number, missing, ... */
  QV_ERROR_OUT_OF_RANGE = 5,    /* a number outside the setting's allowed range */
  QV_ERROR_SOLVER = 6,          /* the eigen solver did not converge */
  QV_ERROR_NON_FINITE = 7,      /* the settings make the working colour values non-finite */
  QV_ERROR_NO_MEMORY = 8,       /* memory ran out, or the image needs more than the process
                                   may have */
  QV_ERROR_CANCELLED = 9,       /* the progress callback asked the run to stop */
  QV_ERROR_INTERNAL = 10        /* an unexpected failure inside the library */
} qv_status;

/* The stream a console line belongs to when the command line prints it. */
typedef enum qv_stream {
  QV_STREAM_OUT = 0, /* standard output: the run's counts */
  QV_STREAM_ERR = 1  /* standard error: time stamps, traces and diagnostics */
} qv_stream;

/* The long stages that report progress. */
typedef enum qv_stage {
  QV_STAGE_CUT = 0,       /* boxes cut, out of the number of colours */
  QV_STAGE_KMEANS = 1,    /* k-means iterations, out of their limit */
  QV_STAGE_DIFFUSION = 2, /* rows diffused, out of the height */
  QV_STAGE_PREPARE = 3    /* the steps before the cut, out of 3: colours numbered, edges
                             found, the cut's layout made (repeated within a long step) */
} qv_stage;

/* The time texts of a run, in the C library's ctime() form: 24 characters
 * and a newline ("Wed Dec 23 16:02:08 2026\n"). */
typedef enum qv_time {
  QV_TIME_START = 0,
  QV_TIME_END = 1,
  QV_TIME_KMEANS_START = 2, /* empty when k-means did not run */
  QV_TIME_KMEANS_END = 3    /* empty when k-means did not run */
} qv_time;

typedef struct qv_settings qv_settings;
typedef struct qv_result qv_result;

/* Receives each console line of a run as it is printed: size bytes of text,
 * newline included, NUL-terminated. Called on the thread of qv_run, or on a
 * thread of the run's own, one line at a time. */
typedef void (*qv_log_fn)(void* user, qv_stream stream, const char* text, size_t size);

/* Told how far a stage has got (the points where the command line updates its
 * progress line). Return 0 to go on; anything else stops the run, which then
 * ends with QV_ERROR_CANCELLED and no result. Called like qv_log_fn. */
typedef int (*qv_progress_fn)(void* user, qv_stage stage, int64_t done, int64_t total);

/* The library's version, "MAJOR.MINOR.PATCH"; QUORVANE_VERSION_STRING is the
 * version of the header. */
QV_API const char* qv_version(void);

/* A text naming the status ("cancelled"); never null. */
QV_API const char* qv_status_text(qv_status status);

/* Frees a message given by qv_settings_set or qv_run; null is ignored. */
QV_API void qv_message_free(char* message);

/* ---- Settings ------------------------------------------------------------ */

/* A settings handle holding every setting at its default; null when memory
 * runs out. */
QV_API qv_settings* qv_settings_create(void);

/* A copy of the settings and callbacks; null when memory runs out or
 * settings is null. */
QV_API qv_settings* qv_settings_copy(const qv_settings* settings);

QV_API void qv_settings_free(qv_settings* settings);

/* Sets one setting from its value text with the command line's rules, as if
 * "NAME VALUE" were on its command line: the original spelling ("-irosuu" or
 * "irosuu") reads numbers as the original options do, the English one
 * ("--colors" or "colors") also takes the value names ("floyd-steinberg"). A
 * bare name is looked up as an original spelling first. English spellings
 * that take no value ("--kmeans") need a null value; presets ("--preset",
 * "best") set several settings. A later value replaces an earlier one.
 *
 * Settings about files and the console (-i, -o, --quiet, --report, ...) are
 * the command line's and are unknown here. Unlike the command line, which
 * checks ranges once every option is read, a value outside an enforced range
 * (those "--help" shows as "2..32767": --colors, --space, --cut, --diffusion,
 * --kernel, --threads, ...) is refused here at once and leaves the setting
 * unchanged, as does every failure. The ranges shown as "advised 0..90"
 * (--rotate, --strength, --smooth, ...) are not checked: a value outside one
 * is kept and reaches its stage as given.
 *
 * On failure, when message is not null, *message receives the command line's
 * message for it (free it with qv_message_free; null if memory ran out); on
 * success *message is set to null. */
QV_API qv_status qv_settings_set(qv_settings* settings, const char* name, const char* value,
                                 char** message);

/* Writes the value a run would use for the setting, as text, into value
 * (size bytes, NUL included): integers in decimal, or the value's name for an
 * English spelling that has one ("--kernel" gives "stucki"); reals in the
 * shortest form that reads back to the same number ("0.75"). Set again in the
 * same spelling, the value read back gives the same setting. A spelling that
 * takes no value reads as its setting's number ("--kmeans" gives "0" or "1").
 * Presets have no value of their own (QV_ERROR_UNKNOWN_SETTING); a size too
 * small gives QV_ERROR_NULL_ARGUMENT. 64 bytes always suffice. */
QV_API qv_status qv_settings_get(const qv_settings* settings, const char* name, char* value,
                                 size_t size);

/* The callbacks of the runs made with these settings; null for none. */
QV_API void qv_settings_set_log(qv_settings* settings, qv_log_fn log, void* user);
QV_API void qv_settings_set_progress(qv_settings* settings, qv_progress_fn progress, void* user);

/* ---- Run ----------------------------------------------------------------- */

/* Reduces the image to the settings' number of colours. pixels holds height
 * rows of width pixels, 3 bytes a pixel (R, G, B), the top row first, each
 * row stride bytes after the one above (stride >= 3 * width; bytes beyond a
 * row are not read). The image is read and never changed; geometry and the
 * memory the run needs are checked before any pixel is read.
 *
 * On success *result receives the result (free it with qv_result_free). On
 * failure *result is set to null and, when message is not null, *message
 * receives the message the command line would print for the failure (free it
 * with qv_message_free); the lines printed before it went to the log
 * callback. */
QV_API qv_status qv_run(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                        int32_t height, size_t stride, qv_result** result, char** message);

/* The same for an image with alpha: 4 bytes a pixel (R, G, B, A, not
 * premultiplied; stride >= 4 * width). An image of alpha 255 everywhere gives
 * exactly what qv_run gives for its R, G, B. Otherwise the palette has alpha
 * (qv_result_palette_rgba): every pixel of alpha 0 takes the one entry
 * 0, 0, 0, 0 (the last, counted among the colours asked for), every pixel of
 * alpha 255 an entry of alpha 255, and the colour stored under alpha 0 plays
 * no part. The program's PNG output writes only the entries the pixels use,
 * fully transparent and translucent ones first. */
QV_API qv_status qv_run_rgba(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                             int32_t height, size_t stride, qv_result** result, char** message);

/* The memory check qv_run and qv_run_rgba make before they read a pixel,
 * for a width x height image with these settings, with `extra` bytes more
 * that the caller needs at the same time (such as a copy of the image it has
 * yet to make): QV_OK when it fits, else QV_ERROR_NO_MEMORY with the message
 * the run would end with (QV_ERROR_GEOMETRY for a width or height below 1
 * or too many pixels). Messages as for qv_run. */
QV_API qv_status qv_check_memory(const qv_settings* settings, int32_t width, int32_t height,
                                 uint64_t extra, char** message);

/* ---- Given and shared palettes ------------------------------------------ */

/* Maps the image (as for qv_run) to the given palette of `colors` entries
 * (1..32767; 3 bytes each, R, G, B, entry k at offset 3 * k), in its order:
 * index k of the result is entry k. No palette is searched (no cut, no
 * k-means): the settings' filters, working space, mapping and diffusion
 * apply, and the result's palette is the given one, byte for byte. This is
 * the command line's --palette. Fails as qv_run does, and with
 * QV_ERROR_NULL_ARGUMENT for a null palette or QV_ERROR_OUT_OF_RANGE for a
 * count outside 1..32767. */
QV_API qv_status qv_remap(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                          int32_t height, size_t stride, const uint8_t* palette, int32_t colors,
                          qv_result** result, char** message);

/* One image of several: its pixels as qv_run takes them. */
typedef struct qv_image {
  const uint8_t* pixels;
  int32_t width, height;
  size_t stride;
} qv_image;

/* Finds one palette of the settings' number of colours for all `count`
 * images together (edges found image by image, the cut over the pixels of
 * every image, in the order given), then maps each image to it, as the
 * command line's --shared-palette. results must have room for count
 * pointers: results[i] receives image i's result (each to be freed with
 * qv_result_free); they share the palette and carry the run's console lines.
 * Together the images may have at most 2^31 - 1 pixels. On failure every
 * results[i] is null. With one image the result is qv_run's. */
QV_API qv_status qv_run_shared(const qv_settings* settings, const qv_image* images, size_t count,
                               qv_result** results, char** message);

/* ---- Result -------------------------------------------------------------- */

QV_API void qv_result_free(qv_result* result);

QV_API int32_t qv_result_width(const qv_result* result);
QV_API int32_t qv_result_height(const qv_result* result);

/* The number of palette entries (the number of colours asked for) and the
 * entries, 3 bytes each (R, G, B), entry k at offset 3 * k. */
QV_API int32_t qv_result_palette_size(const qv_result* result);
QV_API const uint8_t* qv_result_palette(const qv_result* result);
/* The same entries with their alpha, 4 bytes each (R, G, B, A), entry k at
 * offset 4 * k, for a result of qv_run or qv_run_rgba (null for others);
 * alpha is 255 throughout unless qv_result_has_alpha gives 1 (a run of
 * qv_run_rgba on an image with a pixel below alpha 255). */
QV_API const uint8_t* qv_result_palette_rgba(const qv_result* result);
QV_API int qv_result_has_alpha(const qv_result* result);

/* The palette index of every pixel, width * height entries in the order of
 * the image (top row first, no padding): 8 bits an index for up to 256
 * colours, 16 bits above. qv_result_index_bits tells which; the accessor of
 * the other width gives null. */
QV_API int qv_result_index_bits(const qv_result* result);
QV_API const uint8_t* qv_result_indices8(const qv_result* result);
QV_API const uint16_t* qv_result_indices16(const qv_result* result);

/* The console lines of the run, in the order printed, each with its newline;
 * *stream (when not null) tells which stream the command line prints it on.
 * Null for an index out of range. */
QV_API size_t qv_result_line_count(const qv_result* result);
QV_API const char* qv_result_line(const qv_result* result, size_t line, qv_stream* stream);

/* One of the run's time texts (see qv_time); "" for an unknown one. */
QV_API const char* qv_result_time_text(const qv_result* result, qv_time which);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUORVANE_QUORVANE_H */
