#include "base/timing.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

// Counts the progress lines of a loop of `seconds` seconds checked every second.
std::string progress(int seconds) {
  kwtest::Outcome o = kwtest::capture([seconds] {
    std::time_t t0 = 1000000, t1 = t0, t2 = 0;
    int mflag = 0;
    for (int s = 1; s <= seconds; s++) kw::checktime_at(t0 + s, &t0, &t1, &t2, s, 1000, &mflag);
  });
  return o.out;
}

TEST(Progress, AtMostOneLinePer300SecondsAndNoneInAShortRun) {
  EXPECT_EQ(progress(300), "");
  std::string out = progress(1000);
  // Lines after 301, 602 and 903 seconds, the first after a blank line.
  EXPECT_EQ(out,
            "\n30.10% completed (remaining time: 0 hours 12 minutes)\n"
            "60.20% completed (remaining time: 0 hours 7 minutes)\n"
            "90.30% completed (remaining time: 0 hours 2 minutes)\n");
}

TEST(Progress, RemainingTimeIsSplitIntoHoursAndMinutes) {
  kwtest::Outcome o = kwtest::capture([] {
    std::time_t t0 = 0, t1 = 0, t2 = 0;
    int mflag = 1;
    // 10% done after 1000 s: 9000 s = 150 minutes remain.
    kw::checktime_at(1000, &t0, &t1, &t2, 100, 1000, &mflag);
  });
  EXPECT_EQ(o.out, "10.00% completed (remaining time: 2 hours 30 minutes)\n");
}

// A resumed loop: the share is of all items, the rate that of the items
// done since it resumed.
TEST(Progress, ResumedLoopExtrapolatesFromTheItemsDoneSinceItResumed) {
  struct Case {
    std::uint64_t done, before;
    const char* line;
  };
  const Case cases[] = {
      // 200 items in 400 s, 200 to go: 400 s remain.
      {800, 600, "80.00% completed (remaining time: 0 hours 7 minutes)\n"},
      // 10 items in 400 s, 390 to go: 15600 s = 260 minutes remain.
      {610, 600, "61.00% completed (remaining time: 4 hours 20 minutes)\n"},
      // Nothing done before: as checktime_at (40% in 400 s, 600 s remain).
      {400, 0, "40.00% completed (remaining time: 0 hours 10 minutes)\n"},
      // Nothing done since it resumed: no line.
      {600, 600, ""},
  };
  for (const Case& c : cases) {
    kwtest::Outcome o = kwtest::capture([&] {
      std::time_t t0 = 0, t1 = 0, t2 = 0;
      int mflag = 1;
      kw::checktime_resumed(400, &t0, &t1, &t2, c.done, c.before, 1000, &mflag);
    });
    EXPECT_EQ(o.out, c.line) << c.done << " " << c.before;
  }
}

TEST(TimeRecord, AMarkForTheCurrentJobBooksNothingAndJob0ClosesTheBooks) {
  kw::timearray ta;
  kw::inittimearr(&ta);
  EXPECT_EQ(ta.currentjob, kw::GENERAL);
  EXPECT_STREQ(ta.jobname[kw::PARAMEST], "PARAMeter ESTimation");
  kw::addtimes(kw::GENERAL, &ta);
  EXPECT_EQ(ta.cpu[kw::GENERAL], 0.0);
  EXPECT_EQ(ta.cpusum, 0.0);
  // Burn some processor time, then switch jobs twice: the pending interval
  // of the first job is booked when the second switch happens.
  volatile double x = 0;
  std::clock_t until = std::clock() + CLOCKS_PER_SEC / 50;
  while (std::clock() < until) x = x + 1;
  kw::addtimes(kw::OPTIONS, &ta);
  kw::addtimes(kw::PARAMEST, &ta);
  EXPECT_EQ(ta.currentjob, kw::PARAMEST);
  EXPECT_GT(ta.cpu[kw::OPTIONS], 0.0);
  kw::addtimes(kw::OVERALL, &ta);
  EXPECT_GE(ta.fullcpu, ta.cpu[kw::OPTIONS]);
  EXPECT_GE(ta.fullcpu, 0.02 * 0.9);
}

TEST(TimeStamp, WritesTheClosingSection) {
  kw::runtimes.Starttime = 86400 * 365;
  kw::runtimes.Stoptime = kw::runtimes.Starttime + 5400;
  kw::runtimes.fulltime = 7200;
  std::FILE* fp = std::tmpfile();
  kw::timestamp(fp);
  std::rewind(fp);
  char buf[512] = {};
  std::fread(buf, 1, sizeof buf - 1, fp);
  std::fclose(fp);
  std::string expect = std::string("\n\nTIME STAMP\n\nDate and time: ") +
                       std::ctime(&kw::runtimes.Starttime) +
                       "Runtime (excl. input) : 5400 seconds (= 90.0 minutes = 1.5 hours)\n"
                       "Runtime (incl. input) : 7200 seconds (= 120.0 minutes = 2.0 hours)\n";
  EXPECT_EQ(std::string(buf), expect);
}

}  // namespace
