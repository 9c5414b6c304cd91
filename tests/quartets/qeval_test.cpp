// Quartet evaluation: the weighting of three log-likelihoods into a code,
// the reference quartets of nucleic54, the loop over all quartets with its
// counts and files, and the evaluation on several threads.
#include "quartets/qeval.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treelkl.hpp"
#include "lmap/lmapdata.hpp"
#include "lmap/lmpoint.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetfile.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"
#include "support.hpp"

namespace {

using kw::settings;

// ---- Weighting ------------------------------------------------------------

struct WeightCase {
  // Log-likelihoods of topologies 1, 2 and 3, in the order in which the taxa are paired: ab|cd,
  // ac|bd, ad|bc.
  double l1, l2, l3;
  // 0 weights the topologies by their posterior probabilities, 1 keeps just the topologies that
  // tie exactly for the best likelihood. The triple -1000, -1000.1, -1010 shows the difference:
  // code 3 in the first mode, code 1 in the second.
  int usebestq;
  // A bit set of the topologies kept: 1, 2 and 4 stand for topologies 1, 2 and 3. Code 5 thus
  // keeps topologies 1 and 3, and 7 keeps all three.
  int code;
};

TEST(Loglkl2weight, WorkedExamples) {
  const WeightCase cases[] = {
      {-5, -5, -5, 0, 7},
      {-5, -5, -5, 1, 7},
      {-1000, -1000, -1100, 0, 3},      // weights 1, 1, 0: the side midpoint
      {-1000, -1050, -1100, 0, 1},      // weights 1, 0, 0: the corner
      {-1000, -1000.1, -1010, 0, 3},    // p about (0.525, 0.475, 0.00002)
      {-1000, -1001, -1001, 0, 7},      // d2 (0.088) below d1 (0.134)
      {-5, -7, -5, 1, 5},               // topologies 1 and 3 tie for best
      {-6, -5, -7, 1, 2},
      {-5, -7, -7, 1, 1},               // a tie below the best does not count
      {-1100, -1000, -1000, 0, 6},      // the same weights on other topologies
      {-1000, -1100, -1000, 0, 5},
      {-1001, -1000, -1001, 0, 7},
      {-1100, -1100, -1000, 0, 4},
      {-1000, -1000.1, -1010, 1, 1},
  };
  for (const WeightCase& k : cases)
    EXPECT_EQ(kw::loglkl2weight(0, 1, 2, 3, k.usebestq, k.l1, k.l2, k.l3), k.code)
        << k.l1 << " " << k.l2 << " " << k.l3 << " best " << k.usebestq;
}

// Posterior weights of three log-likelihoods, written out in the test.
std::vector<double> weights(const double l[3]) {
  // The largest value is subtracted before exponentiating. exp(-1000) underflows to zero in a
  // double, so without the shift the sum would be zero and the division below would give NaN.
  const double top = std::max(l[0], std::max(l[1], l[2]));
  std::vector<double> w(3);
  double sum = 0;
  for (int i = 0; i < 3; i++) {
    // exp(-40) is about 4e-18, too small to change a sum that is at least 1, so anything further
    // below the top counts as zero. The best topology itself contributes exactly 1, which keeps
    // the sum away from zero.
    w[i] = (l[i] - top < -40) ? 0.0 : std::exp(l[i] - top);
    sum += w[i];
  }
  for (double& x : w) x /= sum;
  return w;
}

// The code of the nearest of the seven points of the triangle (corners, side
// midpoints, centre) to the unsorted weights; no ties occur for the random
// values of the test.
int nearestofseven(const double l[3]) {
  const std::vector<double> w = weights(l);
  const int bit[3] = {1, 2, 4};
  double bestdist = 1e300;
  int code = 0;
  // Each code is read as a set of topologies whose point shares the weight equally among its
  // members. Code 5 has two members and its point is (0.5, 0, 0.5); code 7 is the centre (1/3,
  // 1/3, 1/3). Squared distances are enough, since only their order matters.
  for (int c = 1; c <= 7; c++) {
    int members = 0;
    for (int i = 0; i < 3; i++) members += (c & bit[i]) ? 1 : 0;
    if (members == 0) continue;
    double dist = 0;
    for (int i = 0; i < 3; i++) {
      const double target = (c & bit[i]) ? 1.0 / members : 0.0;
      dist += (w[i] - target) * (w[i] - target);
    }
    if (dist < bestdist) {
      bestdist = dist;
      code = c;
    }
  }
  return code;
}

TEST(Loglkl2weight, BayesianCodeIsTheNearestOfTheSevenPointsOfTheTriangle) {
  // The fixed seed gives the same 5000 triples on each run, so a failure can be repeated.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> spread(0.0, 4.0);
  std::map<int, int> seen;
  for (int k = 0; k < 5000; k++) {
    const double l[3] = {-1000 - spread(gen), -1000 - spread(gen), -1000 - spread(gen)};
    const int code = kw::loglkl2weight(0, 1, 2, 3, 0, l[0], l[1], l[2]);
    ASSERT_EQ(code, nearestofseven(l)) << l[0] << " " << l[1] << " " << l[2];
    seen[code]++;
  }
  EXPECT_EQ(seen.size(), 7u);  // every code occurs
}

// ---- Reference quartets -----------------------------------------------------

using Row = std::map<std::string, std::string>;

// Reads a tab-separated table into one map per line, keyed by the column names of the first line.
// A file that cannot be opened gives an empty result, which the caller has to catch by checking
// the number of rows.
std::vector<Row> readtsv(const std::string& name) {
  std::ifstream in(std::string(KW_TESTDATA) + "/" + name);
  std::vector<Row> rows;
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row r;
    // A line with fewer cells than the header leaves the remaining keys out, so a later at() on
    // such a column throws instead of returning an empty value. Cells beyond the header are
    // dropped.
    for (std::size_t i = 0; i < cells.size() && i < header.size(); i++) r[header[i]] = cells[i];
    rows.push_back(r);
  }
  return rows;
}

// The quartet code of each area 1 to 7 of the mapping triangle.
const int areacode[8] = {0, 1, 2, 4, 3, 6, 5, 7};

// All 50 reference quartets, exact likelihoods evaluated on all threads:
// log-likelihoods, the area (as a quartet code and as a likelihood-mapping
// area) and the weights.
TEST(QuartetEvaluation, ReferenceQuartetsOfNucleic54) {
  const std::vector<Row> rows = readtsv("quartets50_nucleic54.tsv");
  ASSERT_EQ(rows.size(), 50u);
  auto ws = kwtest::startfile("nucleic54.dna.phy", 2.0, {0.5, 4, 0.0});
  ASSERT_TRUE(ws);
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  // Zero asks the executor for one thread per hardware thread, limited by the number of tasks.
  settings.numthreads = 0;

  // Tasks keep the order of the rows, so rows[i], tasks[i] and results[i] all belong to the same
  // quartet.
  std::vector<kw::QuartetTask> tasks;
  for (const Row& r : rows)
    tasks.push_back({std::stoi(r.at("a")), std::stoi(r.at("b")), std::stoi(r.at("c")),
                     std::stoi(r.at("d"))});
  // Sized before the run, because the callback copies each block to its place by index and does
  // not append.
  std::vector<kw::QuartetLklhds> results(tasks.size());
  {
    // The 0 is passed on to the scorer as its approx argument and selects the exact likelihoods.
    // The enclosing block destroys the pool before the settings are changed further down.
    kw::QuartetPool pool(*ws, kw::Executor().threads(tasks.size()), 0, kw::scorequartet);
    pool.run(
        tasks.size(),
        [&](std::uint64_t first, std::size_t n, kw::QuartetTask* t) {
          std::copy(tasks.begin() + static_cast<long>(first), tasks.begin() + static_cast<long>(first + n), t);
        },
        [&](std::uint64_t first, std::size_t n, const kw::QuartetTask*, const kw::QuartetLklhds* r) {
          std::copy(r, r + n, results.begin() + static_cast<long>(first));
        });
  }

  settings.lmapeps_optn = settings.lmapsvg_optn = 0;
  kw::ulimatrix counts = kw::new_qcountarray(ws.A().Maxspc);
  // The row with index Maxspc, one past the last taxon number, goes up by one for each quartet
  // mapped. Its columns are the areas, counted from 0, so area 4 is column 3.
  const std::size_t total = static_cast<std::size_t>(ws.A().Maxspc);
  for (std::size_t i = 0; i < rows.size(); i++) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.at("quartet_number"));
    const double* l = results[i].l;
    EXPECT_NEAR(l[0], std::stod(r.at("lnL_ab_cd")), 0.01);
    EXPECT_NEAR(l[1], std::stod(r.at("lnL_ac_bd")), 0.01);
    EXPECT_NEAR(l[2], std::stod(r.at("lnL_ad_bc")), 0.01);
    const std::vector<double> w = weights(l);
    // This is a tighter check than the one on the likelihoods. Where two topologies have a weight
    // of about 0.5 each, an error e in their log-likelihood difference moves the weights by about
    // e/4, so 1e-3 allows an error of roughly 0.004.
    EXPECT_NEAR(w[0], std::stod(r.at("w1")), 1e-3);
    EXPECT_NEAR(w[1], std::stod(r.at("w2")), 1e-3);
    EXPECT_NEAR(w[2], std::stod(r.at("w3")), 1e-3);

    // Areas and codes number the same seven regions differently. Area 4 is code 3, the midpoint
    // between topologies 1 and 2; area 5 is code 6 and area 6 is code 5.
    const int area = std::stoi(r.at("area"));
    const kw::QuartetTask& q = tasks[i];
    EXPECT_EQ(kw::loglkl2weight(q.a, q.b, q.c, q.d, 0, l[0], l[1], l[2]), areacode[area]);
    // Several quartets can fall into the same area, so the count is read just before the call and
    // only its increase is checked.
    const unsigned long before = counts[total][area - 1];
    kw::makelmpoint(kw::settings, nullptr, nullptr, q.a, q.b, q.c, q.d, l[0], l[1], l[2], counts);
    EXPECT_EQ(counts[total][area - 1], before + 1);
  }
}

// ---- Blocks and threads -----------------------------------------------------

// A stand-in scorer: topology likelihoods from the taxa alone.
void numberscorer(kw::Workspace&, const kw::QuartetTask& q, int approx, kw::QuartetLklhds& out) {
  out.l[0] = q.a;
  // The approx flag goes into the second likelihood so that a test can see whether the pool passed
  // it on: with b = 1 and approx = 1 the value is 1.5.
  out.l[1] = q.b + 0.5 * approx;
  out.l[2] = q.c;
  out.ib[0] = q.d;
}

// Runs of different lengths, one after the other on the same pool, with a
// scorer that takes longer on some quartets than on others.
TEST(QuartetPool, FillsAheadAndHandsBackEveryQuartetInOrder) {
  auto ws = kwtest::startfile("brown5.dna.phy");
  ASSERT_TRUE(ws);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    kw::QuartetPool pool(*ws, threads, 1, [](kw::Workspace& w, const kw::QuartetTask& q, int approx,
                                             kw::QuartetLklhds& out) {
      // Every 499th quartet is held up for a millisecond, so with several threads later quartets
      // can be finished before earlier ones. The order seen by the callbacks must then come from
      // the pool and not from the timing.
      if (q.a % 499 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      numberscorer(w, q, approx, out);
    });
    const std::uint64_t R = pool.capacity();
    // The lengths cover no work at all, a single quartet, one less than the ring holds, exactly
    // one ring, and a run that goes round the ring five times and ends partway through.
    for (std::uint64_t total : {std::uint64_t{0}, std::uint64_t{1}, R - 1, R, 5 * R + 17}) {
      SCOPED_TRACE(total);
      // The next quartet number expected by each callback. They are plain integers without a lock,
      // so the test relies on the pool never running two callbacks at the same time.
      std::uint64_t filled = 0, taken = 0;
      pool.run(
          total,
          [&](std::uint64_t first, std::size_t n, kw::QuartetTask* tasks) {
            EXPECT_EQ(first, filled);
            EXPECT_LE(first + n, taken + R);  // never more than the ring ahead
            // The first taxon carries the quartet's own number, and the scorer returns it as the
            // first likelihood. A result that ends up in the wrong slot therefore shows at once.
            for (std::size_t i = 0; i < n; i++) tasks[i] = {static_cast<int>(first + i), 1, 2, 3};
            filled += n;
          },
          [&](std::uint64_t first, std::size_t n, const kw::QuartetTask* tasks,
              const kw::QuartetLklhds* results) {
            EXPECT_EQ(first, taken);
            EXPECT_LE(first + n, filled);
            for (std::size_t i = 0; i < n; i++) {
              EXPECT_EQ(tasks[i].a, static_cast<int>(first + i));
              EXPECT_EQ(results[i].l[0], static_cast<double>(first + i));
              EXPECT_EQ(results[i].l[1], 1.5);
            }
            taken += n;
          });
      EXPECT_EQ(filled, total);
      EXPECT_EQ(taken, total);
    }
  }
}

// An error ends the run with its status whichever thread meets it, and the
// pool evaluates the next run in full.
TEST(QuartetPool, AnErrorOnAnyThreadEndsTheRunWithItsStatus) {
  auto ws = kwtest::startfile("brown5.dna.phy");
  ASSERT_TRUE(ws);
  auto fillall = [](std::uint64_t first, std::size_t n, kw::QuartetTask* tasks) {
    for (std::size_t i = 0; i < n; i++) tasks[i] = {static_cast<int>(first + i), 1, 2, 3};
  };
  for (int threads : {1, 4}) {
    // Read by the scorer on the worker threads and cleared by the test between runs, hence atomic.
    // It is declared before the pool, so it is destroyed after the pool whose scorer refers to it.
    std::atomic<bool> armed{true};
    kw::QuartetPool pool(*ws, threads, 1,
                         [&](kw::Workspace&, const kw::QuartetTask& q, int, kw::QuartetLklhds& r) {
                           if (armed && q.a == 3000) throw kw::KwExit{7};
                           r.l[0] = q.a;
                         });
    std::uint64_t taken = 0;
    try {
      pool.run(5000, fillall, [&](std::uint64_t first, std::size_t n, const kw::QuartetTask*,
                                  const kw::QuartetLklhds*) {
        EXPECT_EQ(first, taken);
        taken += n;
      });
      // Reached only if run returns normally although quartet 3000 has thrown.
      ADD_FAILURE() << "no error came back";
    } catch (const kw::KwExit& e) {
      EXPECT_EQ(e.status, 7);
    }
    // How many blocks were handed back before the error depends on the threads, so only the upper
    // limit is fixed: quartets 0 to 2999 may have come back, 3000 may not.
    EXPECT_LE(taken, 3000u);  // nothing from the failing quartet on

    // An error in taking the results back ends the run as well.
    EXPECT_THROW(pool.run(5000, fillall,
                          [](std::uint64_t first, std::size_t, const kw::QuartetTask*,
                             const kw::QuartetLklhds*) {
                            // The scorer is still armed here, so quartet 3000 may throw as well.
                            // Either error is a KwExit, which is why the type is checked and not
                            // the status.
                            if (first > 100) throw kw::KwExit{3};
                          }),
                 kw::KwExit);

    // With the scorer disarmed, the same pool has to deliver all 5000 results with the right
    // numbers, so nothing may be left over from the two aborted runs.
    armed = false;
    std::uint64_t count = 0;
    pool.run(5000, fillall, [&](std::uint64_t first, std::size_t n, const kw::QuartetTask*,
                                const kw::QuartetLklhds* r) {
      for (std::size_t i = 0; i < n; i++) EXPECT_EQ(r[i].l[0], static_cast<double>(first + i));
      count += n;
    });
    EXPECT_EQ(count, 5000u);
  }
}

// The executor of a run takes its threads from the settings.
TEST(EvaluationThreads, SettingHardwareAndCount) {
  kwtest::defaultsettings();
  settings.numthreads = 1;
  EXPECT_EQ(kw::Executor().threads(1000), 1);
  settings.numthreads = 6;
  EXPECT_EQ(kw::Executor().threads(1000), 6);
  // There are never more threads than tasks, but even an empty run gets one.
  EXPECT_EQ(kw::Executor().threads(4), 4);
  EXPECT_EQ(kw::Executor().threads(0), 1);
  settings.numthreads = 0;
  // hardware_concurrency may return 0 when the number is unknown; the expected value is then 1.
  // The large task count in the next check keeps the limit by tasks from taking effect.
  const int hw = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(kw::Executor().threads(1000000), hw);
}

// ---- All quartets -----------------------------------------------------------

// Log-likelihoods that give each code in both weighting modes.
const double codelkl[8][3] = {{0, 0, 0},      {0, -50, -50},  {-50, 0, -50}, {0, 0, -50},
                              {-50, -50, 0},  {0, -50, 0},    {-50, 0, 0},   {0, 0, 0}};

// The code a quartet gets from handscorer.
int handcode(int a, int b, int c, int d) { return 1 + (a + 2 * b + 3 * c + 5 * d) % 7; }

void handscorer(kw::Workspace&, const kw::QuartetTask& q, int, kw::QuartetLklhds& out) {
  const int code = handcode(q.a, q.b, q.c, q.d);
  for (int t = 0; t < 3; t++) {
    // The same shift for all three topologies leaves their differences, and so the code,
    // unchanged, while the values still differ with taxon a. All numbers are whole, so ties stay
    // exact.
    out.l[t] = codelkl[code][t] - 1000.0 - q.a;
    // Quarters are exact in binary, and each topology gets its own value, so exchanged columns in
    // a file would show.
    out.ib[t] = 0.25 * (t + 1) + q.d;
  }
}

// Everything computeallquartets leaves behind.
struct AllQuartets {
  // Two quartet codes per byte, the even quartet number in the low four bits.
  std::vector<unsigned char> store;
  // qinfomatr is nine rows of n taxa, flattened: entry code * n + t counts the quartets of taxon t
  // with that code, and row 8 counts all its quartets. badtaxon counts only those with code 7.
  std::vector<unsigned long> qinfomatr, badtaxon;
  std::uint64_t badqs, fullresqs, partresqs, unresqs, missingqs;
  std::string unresolved, lh;
  kwtest::Outcome outcome;
};

// Runs computeallquartets once with a fresh store and fresh statistics and copies out all its
// results, so that runs can be compared after their stores are gone. The results are copied even
// if the run exited early; outcome.exited tells the caller.
AllQuartets runall(kw::Workspace& ws, const kwtest::TempDir& dir, int threads,
                   const kw::QuartetScorer& score) {
  const int n = ws.ctx().sites.Maxspc;
  settings.numthreads = threads;
  kw::settings.filenames.outqlistname = dir.file("qlist");
  kw::settings.filenames.outallquartlhname = dir.file("allquartlh");
  // Files left by an earlier run in the same directory would otherwise be read back as this run's
  // output, even when the run has its output options switched off.
  std::remove(dir.file("qlist").c_str());
  std::remove(dir.file("allquartlh").c_str());
  kw::QuartetStore store = kw::callocquartets(n);
  kw::QuartetStats st;
  kw::clearquartetstats(st, n);
  AllQuartets r;
  kw::Executor exec(threads);
  r.outcome = kwtest::capture([&] {
    kw::computeallquartets(ws, exec, kw::settings, kw::settings.filenames, store, st, score);
  });
  const auto& info = store.quartetinfo;
  r.store.assign(info.data(), info.data() + info.size());
  r.qinfomatr.assign(st.qinfomatr.data(), st.qinfomatr.data() + 9 * n);
  r.badtaxon.assign(st.badtaxon.data(), st.badtaxon.data() + n);
  r.badqs = st.badqs;
  r.fullresqs = st.fullresqs;
  r.partresqs = st.partresqs;
  r.unresqs = st.unresqs;
  r.missingqs = st.missingqs;
  r.unresolved = kwtest::readfile(dir.file("qlist"));
  r.lh = kwtest::readfile(dir.file("allquartlh"));
  return r;
}

// The expected header comes from the library's own writer, so the comparisons check that the right
// type was chosen and that the body follows it, not the wording of the header.
std::string header(const kw::Alignment& al, int type) {
  return kwtest::written([&](std::FILE* fp) { kw::writekwqfheader(fp, al.Identif, type); });
}

// Takes exactly ten characters and does not look for a terminating zero.
std::string name10(const kw::Alignment& al, int i) { return std::string(al.Identif[i], 10); }

// The doubles as they lie in memory, so the expected file has the byte order of the machine the
// test runs on.
std::string bytes(const double* v, int count) {
  return std::string(reinterpret_cast<const char*>(v), sizeof(double) * count);
}

// Codes, counts, the unresolved list and the four forms of the likelihood
// file, for likelihoods set by hand, against what the test works out itself.
TEST(ComputeAllQuartets, StoreCountsListAndLikelihoodFiles) {
  auto ws = kwtest::startfile("hivrt8.codon.phy");
  ASSERT_TRUE(ws);
  const int n = ws.A().Maxspc;
  ASSERT_EQ(n, 8);
  kwtest::TempDir dir;
  settings.show_optn = 1;
  settings.savequartlh_optn = 1;

  // What the test expects, quartet by quartet in increasing number.
  std::vector<int> codes;
  std::vector<unsigned long> qinfo(9 * n, 0), bad(n, 0);
  std::uint64_t counts[3] = {0, 0, 0};
  std::string unresolved = "List of all completely unresolved quartets:\n\n";
  std::string text, textlen, bin, binlen;
  char line[256];
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) {
          // With d outermost and a innermost the quartets come in increasing number: (0,1,2,3) is
          // 0, (0,1,2,4) is 1, (0,1,3,4) is 2. The first gets 1 + (0 + 2 + 6 + 15) % 7 = 3, a tie
          // of topologies 1 and 2.
          const int code = handcode(a, b, c, d);
          EXPECT_EQ(kw::quart2num(a, b, c, d), codes.size());
          codes.push_back(code);
          // A quartet counts once for each of its four taxa, so with eight taxa every entry of row
          // 8 ends at 35, the ways to choose three partners out of seven.
          for (int t : {a, b, c, d}) {
            qinfo[8 * n + t]++;
            qinfo[code * n + t]++;
            if (code == 7) bad[t]++;
          }
          counts[code == 7 ? 2 : (code == 3 || code == 5 || code == 6) ? 1 : 0]++;
          if (code == 7) {
            unresolved += name10(ws.A(), a) + "  " + name10(ws.A(), b) + "  " + name10(ws.A(), c) + "  ";
            unresolved += std::string(ws.A().Namestr[d]) + "\n";
          }
          kw::QuartetLklhds r;
          handscorer(*ws, {a, b, c, d}, 1, r);
          std::snprintf(line, sizeof line, "(%d,%d,%d,%d)\t%f\t%f\t%f\n", a, b, c, d, r.l[0], r.l[1],
                        r.l[2]);
          text += line;
          std::snprintf(line, sizeof line, "(%d,%d,%d,%d)\t%f\t%f\t%f\t%f\t%f\t%f\n", a, b, c, d,
                        r.l[0], r.l[1], r.l[2], r.ib[0], r.ib[1], r.ib[2]);
          textlen += line;
          bin += bytes(r.l, 3);
          // In the long form the three likelihoods come first and the three ib values after them,
          // not in pairs.
          binlen += bytes(r.l, 3) + bytes(r.ib, 3);
        }
  const std::string marker("\xAF\xFE\xAF\xFE\xAB\xCC\xAB\xCC", 8);
  struct Form {
    int bin, len, type;
    std::string body;
  };
  // The body of a binary file is closed by the marker, that of a text file is not. The type is the
  // number expected in the file's header.
  const Form forms[] = {{0, 0, 4, text}, {0, 1, 6, textlen}, {1, 0, 3, bin + marker},
                        {1, 1, 5, binlen + marker}};
  for (const Form& f : forms) {
    settings.saveqlhbin_optn = f.bin;
    settings.saveqlhblen_optn = f.len;
    for (int threads : {1, 4}) {
      SCOPED_TRACE("type " + std::to_string(f.type) + ", " + std::to_string(threads) + " threads");
      AllQuartets r = runall(*ws, dir, threads, handscorer);
      ASSERT_FALSE(r.outcome.exited) << r.outcome.out;
      for (std::size_t q = 0; q < codes.size(); q++)
        EXPECT_EQ((r.store[q / 2] >> (4 * (q % 2))) & 0x0F, codes[q]) << q;
      EXPECT_EQ(r.qinfomatr, qinfo);
      EXPECT_EQ(r.badtaxon, bad);
      EXPECT_EQ(r.fullresqs, counts[0]);
      EXPECT_EQ(r.partresqs, counts[1]);
      EXPECT_EQ(r.unresqs, counts[2]);
      EXPECT_EQ(r.badqs, counts[2]);
      EXPECT_EQ(r.missingqs, 0u);
      EXPECT_EQ(r.unresolved, unresolved);
      EXPECT_EQ(r.lh, header(ws.A(), f.type) + f.body);
      EXPECT_EQ(r.outcome.out, "");  // no progress line in a short run
    }
  }
  // Makes sure that the fixture contains unresolved quartets; otherwise the list and the badtaxon
  // counts would be compared without any entries.
  EXPECT_GT(counts[2], 0u);

  // Best-quartet weighting gives the same codes, since the tied likelihoods
  // are exactly equal.
  settings.usebestq_optn = 1;
  settings.show_optn = 0;
  settings.savequartlh_optn = 0;
  AllQuartets best = runall(*ws, dir, 4, handscorer);
  for (std::size_t q = 0; q < codes.size(); q++)
    EXPECT_EQ((best.store[q / 2] >> (4 * (q % 2))) & 0x0F, codes[q]) << q;
  EXPECT_EQ(best.unresolved, "");
  EXPECT_EQ(best.lh, "");
}

// Real approximate likelihoods: every record is the engine's value for its
// quartet, and one thread and several give the same store, counts and files.
TEST(ComputeAllQuartets, RealQuartetsAreTheSameOnOneAndOnManyThreads) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", 2.0, {0.5, 4, 0.0});
  ASSERT_TRUE(ws);
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  kwtest::TempDir dir;
  settings.approxqp_optn = 1;
  settings.show_optn = 1;
  settings.savequartlh_optn = 1;
  settings.saveqlhbin_optn = 1;
  settings.saveqlhblen_optn = 1;
  AllQuartets one = runall(*ws, dir, 1, kw::scorequartet);
  AllQuartets many = runall(*ws, dir, 0, kw::scorequartet);
  ASSERT_FALSE(one.outcome.exited);
  ASSERT_FALSE(many.outcome.exited);
  EXPECT_EQ(one.store, many.store);
  EXPECT_EQ(one.qinfomatr, many.qinfomatr);
  EXPECT_EQ(one.badtaxon, many.badtaxon);
  EXPECT_EQ(one.unresolved, many.unresolved);
  // Compared byte for byte, so the records must be written in quartet order whichever thread
  // finishes first.
  EXPECT_EQ(one.lh, many.lh);
  EXPECT_EQ(one.fullresqs + one.partresqs + one.unresqs, 70u);

  // The records against the engine called directly.
  const std::string head = header(ws.A(), 5);
  // Choosing 4 of 8 taxa gives 70 quartets. Each takes 48 bytes, six doubles, and the closing
  // marker adds 8.
  ASSERT_EQ(one.lh.size(), head.size() + 70 * 48 + 8);
  std::size_t pos = head.size();
  int q = 0;
  for (int d = 3; d < 8; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++, q++, pos += 48) {
          double rec[6];
          // Copied and not read through a cast pointer, because the position after the header need
          // not be aligned for a double.
          std::memcpy(rec, one.lh.data() + pos, sizeof rec);
          double len;
          // The three topologies are obtained by changing the order of the taxa: the first two
          // arguments form one pair, the last two the other. Each call also sets len, which must
          // equal the matching entry in the second half of the record. Equality is exact, as the
          // same computation is repeated.
          EXPECT_EQ(rec[0], kw::quartet_alklhd(*ws, a, b, c, d, len));
          EXPECT_EQ(rec[3], len);
          EXPECT_EQ(rec[1], kw::quartet_alklhd(*ws, a, c, b, d, len));
          EXPECT_EQ(rec[4], len);
          EXPECT_EQ(rec[2], kw::quartet_alklhd(*ws, a, d, b, c, len));
          EXPECT_EQ(rec[5], len);
          EXPECT_EQ((one.store[q / 2] >> (4 * (q % 2))) & 0x0F,
                    kw::loglkl2weight(a, b, c, d, 0, rec[0], rec[1], rec[2]));
        }
}

TEST(ComputeAllQuartets, FourTaxaHaveOneQuartet) {
  auto ws = kwtest::startfile("erythrocyte4.dna.phy");
  ASSERT_TRUE(ws);
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  kwtest::TempDir dir;
  settings.approxqp_optn = 0;
  AllQuartets r = runall(*ws, dir, 0, kw::scorequartet);
  // One quartet needs only half a byte, and the store is rounded up to a whole one. The unused
  // upper half has to stay zero.
  ASSERT_EQ(r.store.size(), 1u);
  const int code = r.store[0] & 0x0F;
  EXPECT_GE(code, 1);
  EXPECT_LE(code, 7);
  EXPECT_EQ(r.store[0] >> 4, 0);
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(r.qinfomatr[8 * 4 + t], 1u);
    EXPECT_EQ(r.qinfomatr[code * 4 + t], 1u);
  }
}

}  // namespace
