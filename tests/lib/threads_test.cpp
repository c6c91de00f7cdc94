// Runs on several threads of one program at once give, byte for byte, what
// the same runs give one after another: no run shares state with another.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_binary.h"
#include "lib/lib_support.h"

namespace {

void AppendLine(void* user, qv_stream stream, const char* text, size_t size) {
  static_cast<std::string*>(user)->append(stream == QV_STREAM_OUT ? "out: " : "err: ");
  static_cast<std::string*>(user)->append(text, size);
}

TEST(Threads, EightRunsAtOnceGiveTheBytesOfEightRunsInTurn) {
  const RgbImage photo = LoadImage(QUORVANE_SOURCE_DIR "/samples/sample.bmp");
  // four.bmp has fewer colours than palette entries: k-means draws random centres.
  const RgbImage letter = LoadImage(QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp");
  const RgbImage four = LoadImage(QUORVANE_SOURCE_DIR "/tests/fixtures/four.bmp");
  // Every stage, and k-means with and without its random reseeds; one thread
  // a run, three, and one per core.
  const std::vector<std::pair<const RgbImage*, std::vector<Setting>>> cases = {
      {&photo, {{"-threads", "1"}}},
      {&letter, {{"-kmon", "1"}, {"-edge", "7"}, {"-irosuu", "6"}}},
      {&photo, {{"--preset", "best"}, {"--colors", "24"}, {"--threads", "3"}}},
      {&photo, {{"-edon", "0"}, {"-cs", "1"}, {"-ygamma", "1"}, {"-omh", "0"}}},
      {&photo,
       {{"-edon", "1"}, {"-dither", "2"}, {"-irosuu", "16"}, {"-lpfon", "1"}, {"-hasyori", "20"}}},
      {&photo, {{"-edge", "4"}, {"-bun", "3"}, {"-irosuu", "100"}}},
      {&photo, {{"-irosuu", "300"}, {"-omh", "1"}, {"-edon", "0"}}},
      {&four, {{"--kmeans", nullptr}, {"--colors", "4"}, {"--edges", "none"}}},
  };
  const size_t count = cases.size();
  std::vector<SettingsPtr> handles;
  for (const auto& c : cases) handles.push_back(MakeSettings(c.second));

  struct Outcome {
    RunOutput run;
    std::string logged;
  };
  auto run_one = [&](size_t k, Outcome* outcome) {
    SettingsPtr mine(qv_settings_copy(handles[k].get()));
    qv_settings_set_log(mine.get(), AppendLine, &outcome->logged);
    outcome->run = RunImage(mine.get(), *cases[k].first);
  };

  // Twice in turn, so that anything one run leaves behind shows in the next.
  std::vector<Outcome> in_turn(count), again(count), at_once(count);
  for (size_t k = 0; k < count; ++k) run_one(k, &in_turn[k]);
  for (size_t k = 0; k < count; ++k) run_one(k, &again[k]);
  std::latch start(count);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < count; ++k)
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      run_one(k, &at_once[k]);
    });
  for (std::thread& t : threads) t.join();

  EXPECT_NE(in_turn[7].run.out.find("RAND de dasita palette"), std::string::npos);
  for (const std::vector<Outcome>* other : {&again, &at_once})
    for (size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(std::string(other == &again ? "again" : "at once") + ", case " +
                   std::to_string(k));
      const RunOutput &a = in_turn[k].run, &b = (*other)[k].run;
      ASSERT_EQ(a.status, QV_OK) << a.message;
      ASSERT_EQ(b.status, QV_OK) << b.message;
      EXPECT_EQ(a.palette, b.palette);
      EXPECT_TRUE(a.indices == b.indices);
      EXPECT_EQ(a.out, b.out);
      EXPECT_EQ(mask_times(a.err), mask_times(b.err));
      EXPECT_EQ(mask_times(in_turn[k].logged), mask_times((*other)[k].logged));
    }
}

} // namespace
