/*
 * Books a run's processor and wall time to jobs and prints progress lines and the closing times.
 * inittimearr has to fill a record before addtimes uses it; addtimes then moves the marks on and
 * hands intervals to addup, which keeps the sums and extremes. The checktime functions work apart
 * from that record, on time marks passed in by the caller, and timestamp reads only runtimes.
 */
#include "base/timing.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace kw {

timearray tarr;
RunTimes runtimes;

namespace {

constexpr double CLOCKUNITS = 1000000.0;  // processor clock units per second

// Books one interval to a job.
void addup(int job, std::clock_t cpustart, std::clock_t cpuend, std::time_t timestart,
           std::time_t timeend, timearray* ta) {
  double t = (timeend == timestart) ? 0.0 : std::difftime(timeend, timestart);
  // An end value below the start means the counter wrapped, so the interval is the piece up to
  // maxcpu plus the piece from mincpu on.
  double c = (cpuend >= cpustart)
                 ? static_cast<double>(cpuend - cpustart) / CLOCKUNITS
                 : static_cast<double>(ta->maxcpu - cpustart) / CLOCKUNITS +
                       static_cast<double>(cpuend - ta->mincpu) / CLOCKUNITS;
  // The whole-run interval covers the same time as the job intervals, so it stays out of their
  // sums and extremes.
  if (job == OVERALL) {
    ta->fullcpu += c;
    ta->fulltime += t;
    return;
  }
  if (c > ta->maxcpu_all) ta->maxcpu_all = c;
  if (c < ta->mincpu_all) ta->mincpu_all = c;
  if (t > ta->maxtime_all) ta->maxtime_all = t;
  if (t < ta->mintime_all) ta->mintime_all = t;
  ta->cpu[job] += c;
  ta->time[job] += t;
  // This relies on the order of the job codes: only quartets, puzzling and tree evaluation have
  // block sums and extremes of their own.
  if (job >= QUARTETS) {
    ta->cpublock[job] += c;
    ta->timeblock[job] += t;
    if (c > ta->maxcpujob[job]) ta->maxcpujob[job] = c;
    if (c < ta->mincpujob[job]) ta->mincpujob[job] = c;
    if (t > ta->maxtimejob[job]) ta->maxtimejob[job] = t;
    if (t < ta->mintimejob[job]) ta->mintimejob[job] = t;
  }
  ta->cpusum += c;
  ta->timesum += t;
}

// The pending interval starts at the last mark; the last mark moves to now.
void shiftmarks(std::clock_t nowcpu, std::time_t nowtime, timearray* ta) {
  ta->tempcpustart = ta->tempcpu;
  ta->tempcpu = nowcpu;
  ta->temptimestart = ta->temptime;
  ta->temptime = nowtime;
}

}  // namespace

void inittimearr(timearray* ta) {
  *ta = timearray{};
  static const char* const names[NUMJOBS] = {"OVERALL",        "GENERAL",
                                             "OPTIONS",        "PARAMeter ESTimation",
                                             "QUARTETS",       "PUZZLING steps",
                                             "TREE EVALuation"};
  for (int j = 0; j < NUMJOBS; j++) ta->jobname[j] = names[j];
  ta->maxcpu = std::numeric_limits<std::clock_t>::max();
  ta->mincpu = 0;

  // The clock's granularity: wait until the processor clock changes.
  std::clock_t c0 = std::clock(), c1;
  while ((c1 = std::clock()) == c0) {
  }
  ta->mincputick = static_cast<double>(c1 - c0);
  ta->mincputicktime = ta->mincputick / CLOCKUNITS;

  // Minima start high so that the first interval replaces them; the maxima start at 0 from the
  // reset above.
  ta->mincpu_all = DBL_MAX;
  ta->mintime_all = DBL_MAX;
  for (int j = QUARTETS; j <= TREEEVAL; j++) {
    ta->mintimejob[j] = DBL_MAX;
    ta->mincpujob[j] = static_cast<double>(ta->maxcpu) / CLOCKUNITS;
  }
  std::clock_t nowcpu = std::clock();
  std::time_t nowtime = std::time(nullptr);
  ta->currentjob = GENERAL;
  ta->tempcpu = ta->tempcpustart = ta->tempfullcpu = nowcpu;
  ta->temptime = ta->temptimestart = ta->tempfulltime = nowtime;
}

// Time up to a call goes to the job the call names, but is booked at the next change of job. With
// marks at 0 s, addtimes(OPTIONS) at 5 s books an empty GENERAL interval; addtimes(PARAMEST) at 9
// s books 0 to 5 s to OPTIONS and leaves 5 to 9 s pending.
void addtimes(int job, timearray* ta) {
  std::clock_t nowcpu = std::clock();
  std::time_t nowtime = std::time(nullptr);
  // The total is booked on request, and also once the counter is seen below its mark, since addup
  // can account for a single wrap only.
  if (nowcpu < ta->tempfullcpu || job == OVERALL) {
    addup(OVERALL, ta->tempfullcpu, nowcpu, ta->tempfulltime, nowtime, ta);
    ta->tempfullcpu = nowcpu;
    ta->tempfulltime = nowtime;
    if (job == OVERALL) {
      addup(ta->currentjob, ta->tempcpustart, nowcpu, ta->temptimestart, nowtime, ta);
      shiftmarks(nowcpu, nowtime, ta);
    }
  }
  if (job != OVERALL && job != ta->currentjob) {
    addup(ta->currentjob, ta->tempcpustart, ta->tempcpu, ta->temptimestart, ta->temptime, ta);
    shiftmarks(nowcpu, nowtime, ta);
    ta->currentjob = job;
  }
  if (nowcpu < ta->tempcpustart) {
    addup(job, ta->tempcpustart, nowcpu, ta->temptimestart, nowtime, ta);
    shiftmarks(nowcpu, nowtime, ta);
  }
}

namespace {

// The progress line: p percent done, m minutes to go.
void printprogress(double p, double m) {
  double h = std::floor(m / 60.0);
  std::printf("%2.2f%%", p);
  std::printf(" completed (remaining");
  std::printf(" time: %.0f", h);
  std::printf(" hours %.0f", m - 60.0 * h);
  std::printf(" minutes)\n");
  std::fflush(stdout);
}

}  // namespace

void checktime_at(std::time_t now, std::time_t* time0, std::time_t* time1, std::time_t* time2,
                  std::uint64_t done, std::uint64_t total, int* mflag) {
  *time2 = now;
  if (std::difftime(*time2, *time1) <= 300.0) return;
  if (done == 0 || total == 0) return;  // nothing to extrapolate from yet
  if (*mflag == 0) {
    std::printf("\n");
    *mflag = 1;
  }
  double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  // Elapsed time scaled by the share left: 25 of 100 items after 600 s give p = 25 and 600 * 75 /
  // 60 / 25 = 30 minutes.
  double m = std::difftime(*time2, *time0) * (100.0 - p) / 60.0 / p;
  printprogress(p, m);
  *time1 = *time2;
}

void checktime_resumed(std::time_t now, std::time_t* time0, std::time_t* time1, std::time_t* time2,
                       std::uint64_t done, std::uint64_t before, std::uint64_t total, int* mflag) {
  if (before == 0) return checktime_at(now, time0, time1, time2, done, total, mflag);
  *time2 = now;
  // Requiring done > before keeps the unsigned difference below from being zero or wrapping.
  if (std::difftime(*time2, *time1) <= 300.0 || done <= before || total == 0) return;
  if (*mflag == 0) {
    std::printf("\n");
    *mflag = 1;
  }
  const double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  // With 40 items done before and 50 of 100 now after 600 s, 10 items took 600 s, so the other 50
  // need 50 minutes.
  const double m = std::difftime(*time2, *time0) * static_cast<double>(total - done) /
                   static_cast<double>(done - before) / 60.0;
  printprogress(p, m);
  *time1 = *time2;
}

void checktime(std::time_t* time0, std::time_t* time1, std::time_t* time2, std::uint64_t done,
               std::uint64_t total, int* mflag) {
  checktime_at(std::time(nullptr), time0, time1, time2, done, total, mflag);
}

void timestamp(std::FILE* fp) {
  const RunTimes& r = runtimes;
  std::fprintf(fp, "\n\nTIME STAMP\n\n");
  // std::ctime ends its text with a newline, so the format has none.
  std::fprintf(fp, "Date and time: %s", std::ctime(&r.Starttime));
  double excl = std::difftime(r.Stoptime, r.Starttime);
  std::fprintf(fp, "Runtime (excl. input) : %.0f seconds (= %.1f minutes = %.1f hours)\n", excl,
               excl / 60.0, excl / 3600.0);
  std::fprintf(fp, "Runtime (incl. input) : %.0f seconds (= %.1f minutes = %.1f hours)\n",
               r.fulltime, r.fulltime / 60.0, r.fulltime / 3600.0);
}

}  // namespace kw
