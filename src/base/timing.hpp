// Time accounting per job, the progress line of long loops, and the
// report's time stamp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace kw {

// Job codes of the time record.
enum { OVERALL = 0, GENERAL = 1, OPTIONS = 2, PARAMEST = 3, QUARTETS = 4, PUZZLING = 5,
       TREEEVAL = 6 };
constexpr int NUMJOBS = 7;

struct timearray {
  int currentjob = 1;
  std::clock_t tempcpu = 0, tempcpustart = 0;
  std::time_t temptime = 0, temptimestart = 0;
  std::clock_t tempfullcpu = 0;
  std::time_t tempfulltime = 0;
  std::clock_t maxcpu = 0, mincpu = 0;
  double mincputick = 0, mincputicktime = 0;  // clock granularity in units and seconds

  const char* jobname[NUMJOBS] = {};
  double cpu[NUMJOBS] = {}, time[NUMJOBS] = {};            // per job sums
  double cpublock[NUMJOBS] = {}, timeblock[NUMJOBS] = {};  // current block, jobs 4-6
  double maxcpujob[NUMJOBS] = {}, mincpujob[NUMJOBS] = {};
  double maxtimejob[NUMJOBS] = {}, mintimejob[NUMJOBS] = {};
  double cpusum = 0, timesum = 0;  // over jobs 1-6
  double maxcpu_all = 0, mincpu_all = 0, maxtime_all = 0, mintime_all = 0;
  double fullcpu = 0, fulltime = 0;  // job 0 accounting
};

extern timearray tarr;

// Wall and processor times of the run, taken by the run driver.
struct RunTimes {
  std::time_t Starttime = 0, Stoptime = 0;
  std::clock_t Startcpu = 0, Stopcpu = 0;
  std::time_t PEstStarttime = 0, PEstStoptime = 0;
  std::time_t MLstepStarttime = 0, MLstepStoptime = 0;
  std::time_t PStepStarttime = 0, PStepStoptime = 0;
  double fulltime = 0, fullcpu = 0;
};

extern RunTimes runtimes;

void inittimearr(timearray* ta);
void addtimes(int job, timearray* ta);

// The progress line of a long loop: at most one per 300 seconds since time1.
void checktime(std::time_t* time0, std::time_t* time1, std::time_t* time2, std::uint64_t done,
               std::uint64_t total, int* mflag);
// The same with the current time given, for loops that read the clock themselves.
void checktime_at(std::time_t now, std::time_t* time0, std::time_t* time1, std::time_t* time2,
                  std::uint64_t done, std::uint64_t total, int* mflag);

// checktime_at for a loop that goes on from `before` of its total items,
// done by an earlier run (a resumed run): the percentage is of all items,
// the remaining time extrapolated from the items done since time0.
void checktime_resumed(std::time_t now, std::time_t* time0, std::time_t* time1, std::time_t* time2,
                       std::uint64_t done, std::uint64_t before, std::uint64_t total, int* mflag);

// The report's closing TIME STAMP section.
void timestamp(std::FILE* fp);

}  // namespace kw
