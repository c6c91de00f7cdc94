// The contract of the C interface: null handles, image geometry, the memory
// a run needs, strides, cancelling, the log, and the version.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "lib/lib_support.h"

namespace {

// Calls the C interface as a client program would and checks the statuses, messages and results it
// hands back. Runs go through qv_run directly where raw arguments matter, and through RunImage
// where two runs are compared on palette, indices and printed lines. The callbacks KeepLine and
// StopAt record what they get through their user pointer, so the object behind it has to live
// until the run returns. Standard error is compared through mask_times, because its lines show
// clock times that differ from run to run.
const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";

TEST(Api, VersionIsTheProjectVersion) {
  EXPECT_STREQ(qv_version(), QUORVANE_VERSION_STRING);
  char text[32];
  // The version string and the three numbers are separate macros; this catches one changed without
  // the other.
  std::snprintf(text, sizeof text, "%d.%d.%d", QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR,
                QUORVANE_VERSION_PATCH);
  EXPECT_STREQ(qv_version(), text);
}

TEST(Api, NullHandlesAndArgumentsAreRefused) {
  SettingsPtr s(qv_settings_create());
  const uint8_t pixel[3] = {1, 2, 3};
  char value[64];
  char* message = nullptr;
  EXPECT_EQ(qv_settings_set(nullptr, "-irosuu", "8", &message), QV_ERROR_NULL_ARGUMENT);
  EXPECT_NE(message, nullptr);
  qv_message_free(message);
  // The message pointer is optional: a null one still gives the status.
  EXPECT_EQ(qv_settings_set(s.get(), nullptr, "8", nullptr), QV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(qv_settings_get(nullptr, "-irosuu", value, sizeof value), QV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(qv_settings_get(s.get(), nullptr, value, sizeof value), QV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(qv_settings_get(s.get(), "-irosuu", nullptr, 64), QV_ERROR_NULL_ARGUMENT);
  // A buffer of size 0 has no room even for the terminating zero, and is refused like a null one.
  EXPECT_EQ(qv_settings_get(s.get(), "-irosuu", value, 0), QV_ERROR_NULL_ARGUMENT);

  // Any non-null value would do here, as it is compared and not followed.
  qv_result* result = reinterpret_cast<qv_result*>(&message); // must be reset to null
  EXPECT_EQ(qv_run(nullptr, pixel, 1, 1, 3, &result, &message), QV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(result, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "quorvane: a null handle or argument");
  // The caller owns each message and frees it before the pointer is used again.
  qv_message_free(message);
  EXPECT_EQ(qv_run(s.get(), nullptr, 1, 1, 3, &result, nullptr), QV_ERROR_NULL_ARGUMENT);
  // Without a place for the result the caller could neither read nor free it.
  EXPECT_EQ(qv_run(s.get(), pixel, 1, 1, 3, nullptr, nullptr), QV_ERROR_NULL_ARGUMENT);

  // Null handles elsewhere are harmless.
  EXPECT_EQ(qv_settings_copy(nullptr), nullptr);
  qv_settings_free(nullptr);
  qv_settings_set_log(nullptr, nullptr, nullptr);
  qv_settings_set_progress(nullptr, nullptr, nullptr);
  qv_result_free(nullptr);
  qv_message_free(nullptr);
  EXPECT_EQ(qv_result_width(nullptr), 0);
  EXPECT_EQ(qv_result_palette_size(nullptr), 0);
  EXPECT_EQ(qv_result_palette(nullptr), nullptr);
  EXPECT_EQ(qv_result_index_bits(nullptr), 0);
  EXPECT_EQ(qv_result_indices8(nullptr), nullptr);
  EXPECT_EQ(qv_result_indices16(nullptr), nullptr);
  EXPECT_EQ(qv_result_line_count(nullptr), 0u);
  EXPECT_EQ(qv_result_line(nullptr, 0, nullptr), nullptr);
  // Gives an empty string where the other pointer getters give null, so the text can be printed
  // unchecked.
  EXPECT_STREQ(qv_result_time_text(nullptr, QV_TIME_START), "");
}

// The pixel buffer passed is 3 bytes long: any read of it would be out of
// bounds, which the sanitizer build reports.
TEST(Api, GeometryIsCheckedBeforeAnyPixelIsRead) {
  struct Case {
    int32_t width, height;
    size_t stride;
  };
  // A row needs 3 bytes a pixel, so 4 pixels need 12 and a stride of 11 fails. 65536 x 32768 has
  // an exact stride, 65536 * 3, so the pixel count alone is at fault. In the last two cases the
  // stride is 2^63 on a 64-bit system: the third row would start at 2^64, which wraps to 0, while
  // the second starts at 2^63, which fits in size_t but lies beyond any object's size.
  const Case cases[] = {
      {0, 4, 12},
      {4, 0, 12},
      {-1, 4, 12},
      {4, -3, 12},
      {4, 4, 11},               // stride shorter than a row
      {INT32_MAX, 2, SIZE_MAX}, // more pixels than 32-bit numbers count
      {65536, 32768, 196608},   // 2^31 pixels
      {1, 3, SIZE_MAX / 2 + 1}, // rows beyond the address space
      {1, 2, SIZE_MAX / 2 + 1}, // the same without overflowing size_t
  };
  SettingsPtr s(qv_settings_create());
  const uint8_t pixel[3] = {0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", stride " +
                 std::to_string(c.stride));
    qv_result* result = nullptr;
    char* message = nullptr;
    EXPECT_EQ(qv_run(s.get(), pixel, c.width, c.height, c.stride, &result, &message),
              QV_ERROR_GEOMETRY);
    EXPECT_EQ(result, nullptr);
    ASSERT_NE(message, nullptr);
    // rfind from position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(std::string(message).rfind("quorvane: ", 0), 0u) << message;
    qv_message_free(message);
  }
}

TEST(Api, AnImageTooLargeForMemoryIsRefusedBeforeAnyPixelIsRead) {
  // 46340 x 46340 is just under 2^31 pixels, and a run needs well over 16
  // bytes a pixel: beyond the machine, or the limit of a child's address
  // space where the machine might hold it.
  struct sysinfo si;
  ASSERT_EQ(sysinfo(&si), 0);
  const bool limited =
      (uint64_t(si.totalram) + si.totalswap) * si.mem_unit > uint64_t(46340) * 46340 * 16;
#if QUORVANE_SANITIZED
  if (limited) GTEST_SKIP() << "the sanitizers' allocator cannot work under the limit";
#endif
  const std::string limit = limited ? ", the address-space limit (ulimit -v) leaves " : "";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    const rlim_t bytes = rlim_t(4) << 30;
    struct rlimit rl = {bytes, bytes};
    if (limited && setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
    SettingsPtr s(qv_settings_create());
    const uint8_t pixel[3] = {0, 0, 0};
    qv_result* result = nullptr;
    char* message = nullptr;
    const qv_status status = qv_run(s.get(), pixel, 46340, 46340, 46340 * 3, &result, &message);
    if (message && write(pipe_fds[1], message, std::strlen(message)) < 0) _exit(101);
    // The check alone says the same.
    char* checked = nullptr;
    if (qv_check_memory(s.get(), 46340, 46340, 0, &checked) != status || !message || !checked ||
        std::strcmp(message, checked) != 0)
      _exit(103);
    _exit(result == nullptr ? int(status) : 102);
  }
  close(pipe_fds[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), QV_ERROR_NO_MEMORY);
  EXPECT_EQ(message.rfind("quorvane: out of memory (the image needs about ", 0), 0u) << message;
  EXPECT_NE(message.find(limit), std::string::npos) << message;
}

TEST(Api, TheMemoryCheckCountsTheCallersBytesToo) {
  SettingsPtr s(qv_settings_create());
  char* message = reinterpret_cast<char*>(1);
  EXPECT_EQ(qv_check_memory(s.get(), 640, 480, 0, &message), QV_OK);
  EXPECT_EQ(message, nullptr);
  for (uint64_t extra : {uint64_t(1) << 62, UINT64_MAX}) {
    EXPECT_EQ(qv_check_memory(s.get(), 640, 480, extra, &message), QV_ERROR_NO_MEMORY);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message).rfind("quorvane: out of memory (the image needs about ", 0), 0u)
        << message;
    qv_message_free(message);
  }
  EXPECT_EQ(qv_check_memory(s.get(), 0, 480, 0, &message), QV_ERROR_GEOMETRY);
  qv_message_free(message);
  EXPECT_EQ(qv_check_memory(nullptr, 640, 480, 0, nullptr), QV_ERROR_NULL_ARGUMENT);
}

// A program whose allocations fail part way (its address space limited) gets
// a status, not an exception or an end of the process.
TEST(Api, RunningOutOfMemoryIsAStatus) {
#if QUORVANE_SANITIZED
  // Returns from the test, so the probe is not started in a sanitizer build.
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  FILE* probe = popen(QUORVANE_OOM_PROBE " 12", "r");
  ASSERT_NE(probe, nullptr);
  char line[256] = "";
  // The result is kept and checked after pclose, so a failure here still closes the pipe and
  // collects the child.
  const bool got = std::fgets(line, sizeof line, probe) != nullptr;
  const int status = pclose(probe);
  ASSERT_TRUE(got);
  // The exit status has a meaning only if the program ended by itself; a crash by signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  // The probe hands on the library's status as its exit status, and its message as a line of
  // output.
  EXPECT_EQ(WEXITSTATUS(status), QV_ERROR_NO_MEMORY) << line;
  EXPECT_STREQ(line, "quorvane: out of memory\n");
}

TEST(Api, AStrideLongerThanTheRowReadsTheRowsOnly) {
  const RgbImage image = LoadImage(kFixtures + "scene24x18.bmp");
  SettingsPtr s = MakeSettings({{"--colors", "12"}, {"--diffusion", "rgb"}});
  // The baseline, with no extra bytes asked for.
  const RunOutput tight = RunImage(s.get(), image);
  ASSERT_EQ(tight.status, QV_OK) << tight.message;
  // Padding taken for pixels would shift the rows that follow and show in the palette, the indices
  // or the printed lines.
  for (size_t extra : {1, 5, 64}) {
    SCOPED_TRACE(extra);
    const RunOutput padded = RunImage(s.get(), Padded(image, extra));
    ASSERT_EQ(padded.status, QV_OK) << padded.message;
    EXPECT_EQ(padded.palette, tight.palette);
    EXPECT_EQ(padded.indices, tight.indices);
    EXPECT_EQ(padded.out, tight.out);
    EXPECT_EQ(mask_times(padded.err), mask_times(tight.err));
  }
}

// In order of arrival, so positions can be matched with those of qv_result_line.
struct Lines {
  std::vector<std::pair<qv_stream, std::string>> lines;
};

// size leaves out the terminating zero, which is there all the same. The text is copied, so
// nothing depends on the pointer after the return.
void KeepLine(void* user, qv_stream stream, const char* text, size_t size) {
  EXPECT_EQ(text[size], '\0');
  static_cast<Lines*>(user)->lines.push_back({stream, std::string(text, size)});
}

TEST(Api, TheLogGetsEveryLineOfTheResultAsItIsPrinted) {
  const RgbImage image = LoadImage(kFixtures + "letter_f.bmp");
  SettingsPtr s = MakeSettings({{"-kmon", "1"}, {"-edge", "7"}, {"-irosuu", "6"}});
  Lines logged;
  qv_settings_set_log(s.get(), KeepLine, &logged);
  qv_result* raw = nullptr;
  ASSERT_EQ(
      qv_run(s.get(), image.pixels.data(), image.width, image.height, image.stride, &raw, nullptr),
      QV_OK);
  // Takes over the raw pointer, so the result is freed even if a fatal check below ends the test.
  ResultPtr result(raw);
  ASSERT_EQ(logged.lines.size(), qv_result_line_count(result.get()));
  for (size_t k = 0; k < logged.lines.size(); ++k) {
    qv_stream stream;
    // This call also fills stream, so it has to come before the comparison of streams.
    EXPECT_EQ(logged.lines[k].second, qv_result_line(result.get(), k, &stream));
    EXPECT_EQ(logged.lines[k].first, stream);
    EXPECT_EQ(logged.lines[k].second.back(), '\n');
  }
  // One past the last line gives null, so a caller can loop until null without asking for the
  // count.
  EXPECT_EQ(qv_result_line(result.get(), logged.lines.size(), nullptr), nullptr);
  EXPECT_EQ(logged.lines.front(),
            (std::pair<qv_stream, std::string>{QV_STREAM_OUT, "hsize=6,vsize=5\n"}));
}

struct Stopper {
  int stop_at; // a qv_stage, or -1 for none
  std::vector<qv_stage> seen;
  // Overwritten by each report, so after a run they hold the final one.
  int64_t last_done = 0, last_total = 0;
};

// A nonzero return asks for the run to be cancelled. The stage is recorded first, so the report
// that cancels is in seen too.
int StopAt(void* user, qv_stage stage, int64_t done, int64_t total) {
  auto* stopper = static_cast<Stopper*>(user);
  stopper->seen.push_back(stage);
  stopper->last_done = done;
  stopper->last_total = total;
  return int(stage) == stopper->stop_at;
}

TEST(Api, TheProgressCallbackCanCancelEveryStage) {
  struct Case {
    qv_stage stage;
    const char* printed;     // a line printed before the stage reports
    const char* not_printed; // one printed after it
  };
  // The first report comes before the edges, so a cancel there costs no
  // stage's work.
  const Case cases[] = {
      {QV_STAGE_PREPARE, "hsize=", "EDGE gasosuu="},
      {QV_STAGE_CUT, "EDGE gasosuu=", "edge denai gasosuu = "},
      {QV_STAGE_KMEANS, "edge denai gasosuu = ", "2 iter\n"},
      {QV_STAGE_DIFFUSION, "palette sou gasosuu=", "START Time: "},
  };
  const RgbImage image = LoadImage(kFixtures + "scene24x18.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    SettingsPtr s = MakeSettings({{"--colors", "8"}, {"--kmeans", nullptr}});
    Stopper stopper{c.stage, {}};
    std::string logged;
    qv_settings_set_progress(s.get(), StopAt, &stopper);
    qv_settings_set_log(
        s.get(),
        [](void* user, qv_stream, const char* text, size_t size) {
          static_cast<std::string*>(user)->append(text, size);
        },
        &logged);
    const RunOutput run = RunImage(s.get(), image);
    EXPECT_EQ(run.status, QV_ERROR_CANCELLED);
    EXPECT_EQ(run.message, "quorvane: the run was cancelled by its progress callback");
    EXPECT_TRUE(run.palette.empty());
    EXPECT_EQ(stopper.seen.back(), c.stage);
    if (c.stage == QV_STAGE_PREPARE) {
      EXPECT_EQ(stopper.seen.size(), 1u);
    }
    EXPECT_NE(logged.find(c.printed), std::string::npos) << logged;
    EXPECT_EQ(logged.find(c.not_printed), std::string::npos) << logged;
  }
}

TEST(Api, AProgressCallbackThatGoesOnChangesNothing) {
  const RgbImage image = LoadImage(kFixtures + "scene24x18.bmp");
  SettingsPtr s = MakeSettings({{"--colors", "8"}, {"--kmeans", nullptr}});
  const RunOutput plain = RunImage(s.get(), image);
  Stopper stopper{-1, {}};
  // The done of each report before the cut, which all come first.
  std::pair<Stopper*, std::vector<int64_t>> watch{&stopper, {}};
  qv_settings_set_progress(
      s.get(),
      [](void* user, qv_stage stage, int64_t done, int64_t total) {
        auto* w = static_cast<std::pair<Stopper*, std::vector<int64_t>>*>(user);
        if (stage == QV_STAGE_PREPARE && w->first->seen.size() == w->second.size()) {
          EXPECT_EQ(total, 3);
          w->second.push_back(done);
        }
        return StopAt(w->first, stage, done, total);
      },
      &watch);
  const RunOutput watched = RunImage(s.get(), image);
  ASSERT_EQ(watched.status, QV_OK);
  EXPECT_EQ(watched.palette, plain.palette);
  EXPECT_EQ(watched.indices, plain.indices);
  EXPECT_EQ(mask_times(watched.err), mask_times(plain.err));
  // Every stage reported, the diffusion last, up to the last row.
  ASSERT_FALSE(watch.second.empty());
  EXPECT_EQ(watch.second.front(), 0);
  EXPECT_EQ(watch.second.back(), 3);
  EXPECT_TRUE(std::is_sorted(watch.second.begin(), watch.second.end()));
  ASSERT_GT(stopper.seen.size(), watch.second.size());
  EXPECT_EQ(stopper.seen[watch.second.size()], QV_STAGE_CUT);
  EXPECT_NE(std::find(stopper.seen.begin(), stopper.seen.end(), QV_STAGE_KMEANS),
            stopper.seen.end());
  EXPECT_EQ(stopper.seen.back(), QV_STAGE_DIFFUSION);
  EXPECT_EQ(stopper.last_done, image.height);
  EXPECT_EQ(stopper.last_total, image.height);
}

TEST(Api, StatusTextsNameEveryStatus) {
  // Relies on the statuses being consecutive from QV_OK to QV_ERROR_INTERNAL; one added after
  // QV_ERROR_INTERNAL would go unchecked until this bound is moved.
  for (int s = QV_OK; s <= QV_ERROR_INTERNAL; ++s)
    EXPECT_STRNE(qv_status_text(qv_status(s)), "unknown status") << s;
  EXPECT_STREQ(qv_status_text(QV_ERROR_CANCELLED), "cancelled");
}

} // namespace
