// The executor: its thread policy, and the progress line of a phase (text,
// overwritten in place, cleared at the end).
#include "parallel/executor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/threads.hpp"
#include "support.hpp"

namespace {

struct TextCase {
  const char* label;
  std::uint64_t done, first, total;
  double elapsed;
  const char* text;
};

// Time left by hand: elapsed * (total - done) / (done - first).
TEST(Executor, ProgressTextShowsFractionAndTimeLeft) {
  const TextCase cases[] = {
      {"quartets", 0, 0, 100, 0.0, "quartets: 0.0% done"},
      {"quartets", 25, 0, 100, 10.0, "quartets: 25.0% done, about 0:00:30 left"},
      // A resumed phase: the rate is of the items done since it began.
      {"puzzling steps", 60, 50, 100, 20.0, "puzzling steps: 60.0% done, about 0:01:20 left"},
      {"user trees", 1, 0, 3, 3600.0, "user trees: 33.3% done, about 2:00:00 left"},
      {"likelihood mapping", 999, 0, 1000, 999.0,
       "likelihood mapping: 99.9% done, about 0:00:01 left"},
      {"quartets", 100, 0, 100, 50.0, "quartets: 100.0% done"},
      {"quartets", 50, 50, 100, 5.0, "quartets: 50.0% done"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(kw::progresstext(c.label, c.done, c.first, c.total, c.elapsed), c.text)
        << c.label << " " << c.done << "/" << c.total;
}

TEST(Executor, ThreadsFollowTheSettingAndTheCount) {
  EXPECT_EQ(kw::Executor(3).threads(1000), 3);
  EXPECT_EQ(kw::Executor(3).threads(2), 2);
  EXPECT_EQ(kw::Executor(3).threads(0), 1);
  EXPECT_EQ(kw::Executor(0).threads(1u << 30), kw::settings.processthreads);
  // A rank of an MPI run with its share of the machine's threads.
  kw::settings.processthreads = 5;
  EXPECT_EQ(kw::Executor(0).threads(1000), 5);
  EXPECT_EQ(kw::Executor(0).threads(3), 3);
  EXPECT_EQ(kw::Executor(2).threads(1000), 2);
  kw::settings.processthreads = kw::hardwarethreads();
}

// Every block shows the line again over the last one; the end of the phase
// blanks it and returns to the start of the line; standard output gets no
// progress line in a short phase.
TEST(Executor, ProgressLineIsOverwrittenAndClearedAtTheEnd) {
  std::FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  kw::Executor exec(1);
  exec.setprogressfile(fp, std::chrono::milliseconds(0));
  kw::PhasePlan plan;
  plan.label = "user trees";
  plan.total = 4;
  kw::Phase& phase = exec.begin(plan);
  EXPECT_FALSE(phase.resumed);
  EXPECT_EQ(phase.first, 0u);
  const kwtest::Outcome o = kwtest::capture([&] {
    for (std::uint64_t done = 1; done <= 4; done++) {
      exec.tick(phase, done);
      exec.blockdone(phase, done);
      EXPECT_EQ(phase.done, done);
    }
    exec.end(phase);
  });
  EXPECT_EQ(o.out, "");
  std::rewind(fp);
  std::string text;
  for (int c; (c = std::fgetc(fp)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(fp);
  // The lines of blocks 1 .. 4, each from the start of the line; the time
  // left depends on the clock, so only the lines' beginnings are checked.
  std::size_t at = 0;
  for (const char* start : {"\ruser trees: 25.0% done", "\ruser trees: 50.0% done",
                            "\ruser trees: 75.0% done", "\ruser trees: 100.0% done"}) {
    const std::size_t found = text.find(start, at);
    ASSERT_NE(found, std::string::npos) << start << " in " << text;
    at = found + 1;
  }
  // Cleared: carriage return, as many spaces as the last line, carriage return.
  const std::string last = "user trees: 100.0% done";
  EXPECT_EQ(text.substr(text.size() - last.size() - 2), "\r" + std::string(last.size(), ' ') + "\r");
}

}  // namespace
