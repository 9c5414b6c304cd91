/*
 * Evaluates given trees by maximum likelihood, with and without a molecular clock, and writes
 * their tree-file lines and report sections. runusertrees evaluates each tree of the input,
 * sharing the trees among threads, while runconsensus first condenses them into a consensus tree
 * and evaluates that one if asked to. Both paths meet in evaluatecurrent, which leaves the
 * likelihoods in the workspace's current tree and the site rows in TreeResults. The writers read
 * from the workspace, so they must run before it takes up another tree; the tests between trees
 * work later from the stored rows.
 */
#include "usertrees/evaltree.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "align/phylip.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/interrupt.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "consensus/consout.hpp"
#include "consensus/splits.hpp"
#include "likelihood/clock.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/treeout.hpp"
#include "model/gamma.hpp"
#include "parallel/ordered.hpp"
#include "usertrees/autest.hpp"
#include "usertrees/treetests.hpp"

namespace kw {

// The likelihood vectors exist only for more than one tree. evaluatecurrent writes to them under
// the same condition, so the two tests have to stay in step.
TreeResults newtreeresults(int trees, int numptrn, int compclock) {
  TreeResults r;
  const std::size_t rows = static_cast<std::size_t>(trees);
  const std::size_t cols = static_cast<std::size_t>(numptrn);
  if (trees > 1) r.ulkl = new_dvector(rows);
  r.allsites = new_dmatrix(rows, cols);
  if (compclock) {
    if (trees > 1) r.ulklc = new_dvector(rows);
    r.allsitesc = new_dmatrix(rows, cols);
  }
  return r;
}

namespace {

// What one evaluation gives besides the tree in the workspace.
struct Evaluation {
  // Filled only with compclock. Its rootsearch is 0 for a root given by the user, 1 for one found
  // by the search and 2 for the outgroup as a fallback.
  ClockRoot root;
  ivector bestrate;  // the most likely rate categories, when asked for
};

// The progress line of an evaluation without or with clock.
void announce(int mode, int k, const char* withorwithout) {
  if (mode == 0)
    std::printf("Computing maximum likelihood branch lengths (%s clock)\n", withorwithout);
  else
    std::printf("Computing maximum likelihood branch lengths (%s clock) for tree # %d\n",
                withorwithout, k + 1);
  std::fflush(stdout);
}

// Evaluates the tree in ws.Ctree into r: mode 0 the consensus or puzzling
// tree, mode 1 user tree k (0-based) of ntrees. Rows and ulkl entries as
// the header says; bestrate for mode 0 and user tree 0. The optimisation of
// the lengths starts from start when it is not empty, else from least
// squares.
Evaluation evaluatecurrent(const Settings& s, Workspace& ws, TreeResults& r, int mode, int k,
                           int ntrees, const std::vector<double>& start = {}) {
  Tree& t = *ws.Ctree;
  Evaluation e;
  // Each of several user trees has its own row, so threads evaluating different trees never write
  // to the same one; a single tree uses row 0.
  const int row = mode == 1 && ntrees > 1 ? k : 0;

  announce(mode, k, "without");
  if (!start.empty())
    usertree_lklhdfrom(ws, start);
  else
    usertree_lklhd(ws, mode == 1 && s.usebranch_optn ? 1 : 0);
  if (mode == 1 && ntrees > 1) r.ulkl[k] = t.lklhd;
  // The rows without clock must be taken here, because the clock part below reads its own rows
  // from the same catlkl buffers after clock_lklhd.
  allsitelkl(ws, t.catlkl, t.catlklscale, r.allsites[row]);
  // Limited to the first tree, so among parallel workers just one produces rate categories, and
  // they belong to the tree without clock.
  if (s.rhetmode != 0 && k == 0) e.bestrate = findbestratecombination(ws);

  if (s.compclock) {
    announce(mode, k, "with");
    // Every tree starts from the user's setting, which is never overwritten:
    // an automatic search is made for each tree, a given root applies to all.
    e.root.locroot = s.locroot;
    e.root.rootsearch = 0;
    // A negative setting asks for the automatic search. Its result goes into e.root and not into
    // the settings, which all workers share.
    if (e.root.locroot < 0) {
      e.root.locroot = findrootedge(ws);
      e.root.rootsearch = 1;
      e.root.numbestroot = ws.numbestroot;
    }
    // An edge that fails this check, whether given or found, is replaced by that of the outgroup,
    // and rootsearch then tells the report so.
    if (!checkedge(ws, e.root.locroot)) {
      e.root.locroot = s.outgroup;
      e.root.rootsearch = 2;
    }
    clock_lklhd(ws, e.root.locroot);
    if (mode == 1 && ntrees > 1) r.ulklc[k] = t.lklhdc;
    allsitelkl(ws, t.catlkl, t.catlklscale, r.allsitesc[row]);
  }
  return e;
}

// The output tree file's lines of the evaluated tree.
void writetreelines(const Settings& s, Workspace& ws, std::FILE* fp, const ClockRoot& root) {
  const Tree& t = *ws.Ctree;
  // clockmode is set before each tree is written, 0 without clock and 1 with it. With compclock it
  // is still 1 on return.
  ws.clockmode = 0;
  std::fprintf(fp, "[ lh=%.6f ]", t.lklhd);
  fputphylogeny(ws, fp, 0, 0);
  if (s.compclock) {
    ws.clockmode = 1;
    std::fprintf(fp, "[ lh=%.6f ]", t.lklhdc);
    fputrooted(ws, fp, root.locroot, 0);
  }
}

void setbestrate(TreeResults& r, ivector& bestrate) {
  // An empty vector means that no rate categories were asked for, so an earlier result must stay
  // as it is.
  if (bestrate.data() == nullptr) return;
  r.bestrate = std::move(bestrate);
  r.bestratefound = 1;
}

}  // namespace

void evaluatetree(const Settings& s, Workspace& ws, TreeResults& r, std::FILE* treefp,
                  Output& out) {
  readusertree(ws, treefp, s.usebranch_optn);
  Evaluation e = evaluatecurrent(s, ws, r, 0, 0, 1);
  setbestrate(r, e.bestrate);
  r.consroot = e.root;
  writetreelines(s, ws, out.fp(), e.root);
  checkwritten(out);
}

// Needs r sized for r.numutrees trees. Returns false when an interrupt stopped the run; sections
// then holds the trees finished up to that point, in input order.
bool evaluateusertrees(const Settings& s, FileNames& f, Workspace& ws, Executor& exec,
                       TreeResults& r, std::FILE* treefp, Output& out,
                       std::vector<std::string>& sections,
                       const std::vector<double>& firstlengths) {
  const int ntrees = r.numutrees;

  // All trees are read and checked first, on this thread, so that a fault
  // in any of them stops the run before work is shared out.
  std::vector<CondensedTree> texts(static_cast<std::size_t>(ntrees));
  TreeStream trees(treefp);
  for (CondensedTree& text : texts) readusertree(ws, trees, s.usebranch_optn, &text);

  const int threads = exec.threads(static_cast<std::uint64_t>(ntrees));
  // Worker 0 uses the caller's workspace and each further worker gets its own, built on the same
  // context. The vector extra owns them, and spaces only points to them.
  std::vector<Workspace*> spaces{&ws};
  std::vector<std::unique_ptr<Workspace>> extra;
  for (int w = 1; w < threads; w++) {
    extra.push_back(std::make_unique<Workspace>(ws.context));
    spaces.push_back(extra.back().get());
  }
  // One tree keeps the threads of ws for the blocks of its patterns; with
  // several trees at once each tree's workspace has its share of the run's
  // threads (none left over with as many trees as threads). ws gets its own
  // back at the end.
  struct Lent {
    Workspace& ws;
    std::shared_ptr<BlockPool> pool;
    // Being a destructor, this gives ws its pool back on every way out of the function, including
    // the early return after an interrupt and any other exception.
    ~Lent() { ws.pool = std::move(pool); }
  } lent{ws, ws.pool};
  if (threads > 1) {
    // UINT64_MAX asks for the thread count without a limit from the number of trees. With 8
    // threads and 3 workers the shares are 3, 3 and 2; a share of one needs no pool.
    const int all = exec.threads(UINT64_MAX);
    for (int w = 0; w < threads; w++) {
      const int share = all / threads + (w < all % threads ? 1 : 0);
      spaces[static_cast<std::size_t>(w)]->pool =
          share > 1 ? std::make_shared<BlockPool>(share) : nullptr;
    }
  }

  // The trees are a phase without checkpoints: an interrupt stops them
  // after a whole tree, and the tree file, which would look like one of
  // fewer trees, goes then (the trees done so far go to the report).
  PhasePlan plan;
  plan.event = "trees";
  plan.label = "user trees";
  plan.total = static_cast<std::uint64_t>(ntrees);
  plan.onstop = [&f] { std::remove(f.outtreename.c_str()); };
  Phase& phase = exec.begin(std::move(plan));

  // What a tree leaves for the files, written when its turn comes.
  struct Slot {
    std::string treelines, section;
    ivector bestrate;
  };
  // Having twice as many slots as workers leaves finished trees room to wait while a slower,
  // earlier tree holds up the writing.
  std::vector<Slot> slots(2 * static_cast<std::size_t>(threads));

  // Runs on a worker thread and writes only to that worker's workspace, to the tree's own entries
  // in r and to its slot. Everything with a common order, such as the output file, sections and
  // r.bestrate, is left to take.
  auto work = [&](int worker, std::uint64_t item, std::size_t slot) {
    Workspace& w = *spaces[static_cast<std::size_t>(worker)];
    const int k = static_cast<int>(item);
    wireusertree(w, texts[item]);
    const std::vector<double> none;
    // The given starting lengths belong to the first tree alone; the empty vector makes the others
    // start from least squares.
    Evaluation e = evaluatecurrent(s, w, r, 1, k, ntrees, k == 0 ? firstlengths : none);
    Slot& done = slots[slot];
    done.bestrate = std::move(e.bestrate);
    // The text is made now, because the workspace's next tree replaces the lengths and likelihoods
    // it is written from.
    done.treelines = writetostring([&](std::FILE* fp) { writetreelines(s, w, fp, e.root); });
    done.section = writetostring([&](std::FILE* fp) { writecutree(s, w, fp, k + 1, e.root); });
  };
  // An interrupt seen after a tree: no further tree is taken.
  struct Interrupted {};
  // Trees arrive here in input order, whichever worker finished first, so the file and sections
  // come out the same for any number of threads.
  auto take = [&](std::uint64_t item, std::size_t slot) {
    Slot& done = slots[slot];
    std::fputs(done.treelines.c_str(), out.fp());
    checkwritten(out);
    if (item == 0) setbestrate(r, done.bestrate);
    sections.push_back(std::move(done.section));
    addtimes(TREEEVAL, &exec.times());
    // The kill point; the run stops once the report holds the trees done.
    exec.blockdone(phase, item + 1, false);
    // The test follows the writing and blockdone, so the tree just finished still counts. It is
    // made after the last tree too, and an interrupt seen there also makes the function return
    // false.
    if (interruptsignal() != 0) throw Interrupted{};
  };
  try {
    runordered(static_cast<std::uint64_t>(ntrees), threads, slots.size(), work, take);
  } catch (const Interrupted&) {
    exec.stopped(phase);
    return false;
  }
  exec.end(phase);
  return true;
}

// The bound is strict: a level of exactly 0.05 does not reject the clock.
bool clockrejected(double Q) { return Q < 0.05; }

// dfline is used as a printf format and must hold exactly one %d, for the degrees of freedom.
void writeclocktest(std::FILE* fp, double lklhd, double lklhdc, int p0, int p1,
                    const char* dfline) {
  // Log-likelihoods of -1000 without and -1004 with clock give delta 8.
  const double delta = std::fabs(2.0 * (lklhd - lklhdc));
  const int df = p0 - p1;
  std::fprintf(fp, "log L without clock: %.2f (independent branch parameters: %d)\n", lklhd, p0);
  std::fprintf(fp, "log L with clock:    %.2f (independent branch parameters: %d)\n\n", lklhdc,
               p1);
  std::fprintf(fp, "Likelihood ratio test statistic delta: %.2f\n", delta);
  std::fprintf(fp, dfline, df);
  // The upper tail of the chi-square distribution is Q(df / 2, delta / 2). With 3 degrees of
  // freedom and delta 8 it is about 0.046, printed as 4.60%, and the clock is rejected.
  const double Q = IncompleteGammaQ(0.5 * df, 0.5 * delta);
  std::fprintf(fp, "Critical significance level: %.2f%%\n\n", 100.0 * Q);
  if (!clockrejected(Q)) {
    std::fputs("The simpler (clocklike) tree can not be rejected on a significance\n", fp);
    std::fputs("level of 5%. The log-likelihood of the more complex (no clock) tree\n", fp);
    std::fputs("is not significantly increased.\n", fp);
  } else {
    std::fputs("The simpler (clocklike) tree is rejected on a significance level\n", fp);
    std::fputs("of 5%. The log-likelihood of the more complex (no clock) tree is\n", fp);
    std::fputs("significantly increased.\n", fp);
  }
  std::fputs("\nPlease take care that the correct root is used!\n", fp);
}

// Here k counts from 1. When the options rule the section out nothing is written, but the caller
// still stores the empty text, so sections keeps one entry per finished tree.
void writecutree(const Settings& s, Workspace& ws, std::FILE* fp, int k, const ClockRoot& root) {
  if (s.typ_optn != 0 || s.kwadrixmode != 1) return;
  std::fputs("\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS OF USER", fp);
  std::fprintf(fp, " DEFINED TREE # %d (NO CLOCK)\n\nBranch lengths are computed using", k);
  std::fputs(" the selected model of\nsubstitution and rate heterogeneity.\n\n\n", fp);
  prtopology(ws, fp, 0);
  std::fputs("\n", fp);
  resulttree(ws, fp, s.usebranch_optn, 0);
  std::fputs("\n\nUnrooted user defined tree with maximum likelihood branch lengths", fp);
  std::fputs("\n(in CLUSTAL W notation):\n\n", fp);
  fputphylogeny(ws, fp, 0, 1);
  if (s.compclock) writeclockpart(s, ws, fp, k, root);
}

void writeclockpart(const Settings& s, Workspace& ws, std::FILE* fp, int k, const ClockRoot& root) {
  // k = 0 stands for the consensus tree, which changes the headings and the advice on the root;
  // user trees are numbered from 1.
  const bool usertree = k > 0;
  if (usertree) {
    std::fputs("\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS OF USER", fp);
    std::fprintf(fp, " DEFINED TREE # %d (WITH CLOCK)\n\nBranch lengths are computed using", k);
  } else {
    std::fputs("\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS OF CONSENSUS", fp);
    std::fputs(" TREE (WITH CLOCK)\n\nBranch lengths are computed using", fp);
  }
  std::fputs(" the selected model of\nsubstitution and rate heterogeneity.\n", fp);
  std::fprintf(fp, "\nRoot located at branch: %d ", root.locroot + 1);
  // Branches are numbered from 0 with the outer ones first, so an index below the number of
  // sequences is also the index of the sequence whose name is printed.
  if (root.locroot < ws.ctx().sites.Maxspc) {
    std::fputs("\"", fp);
    fputid(fp, *ws.ctx().sites.Identif, root.locroot);
    std::fputs("\"  ", fp);
  } else {
    std::fputs("\"internal branch\"  ", fp);
  }
  switch (root.rootsearch) {
    case 0:
      std::fputs("(user specified)\n\n\n", fp);
      break;
    case 1:
      std::fputs("(automatic search)", fp);
      if (root.numbestroot >= 2)
        std::fprintf(fp, "- WARNING: %d best locations found! -", root.numbestroot);
      std::fputs("\n\n", fp);
      std::fputs("If the automatic search misplaces the root please rerun the analysis\n", fp);
      std::fputs(usertree ? "and select location of root manually!"
                          : "(rename \"outtree\" to \"intree\") and select location of root "
                            "manually!",
                 fp);
      std::fputs("\n\n\n", fp);
      break;
    default:
      std::fputs("(displayed outgroup)\n\n\n", fp);
      break;
  }
  prtopology(ws, fp, 1);
  if (!usertree) {
    std::fputs("\nTree drawn as unrooted tree for better ", fp);
    std::fputs("comparison with non-clock tree!\n", fp);
  }
  std::fputs("\n", fp);
  // The option for given branch lengths concerns user trees, so the consensus tree passes 0.
  resulttree(ws, fp, usertree ? s.usebranch_optn : 0, 1);
  std::fputs("\n", fp);
  resultheights(ws, fp);
  if (usertree) {
    std::fputs("\n\nRooted user defined tree with clocklike ", fp);
    std::fputs("maximum likelihood branch lengths\n", fp);
  } else {
    std::fputs("\n\nRooted consensus tree with clocklike", fp);
    std::fputs(" maximum likelihood branch lengths\n", fp);
  }
  std::fputs("(in CLUSTAL W notation):\n\n", fp);
  fputrooted(ws, fp, root.locroot, 1);

  // The free model has one length per branch, the clock one height per
  // inner vertex and the root's.
  const Tree& t = *ws.Ctree;
  // A fully resolved tree of 5 sequences has 5 + 2 = 7 branches. With Numhts at 3 the clock model
  // has 4 parameters, which leaves 3 degrees of freedom for the test.
  const int p0 = ws.Numspc + ws.Numibrnch;
  const int p1 = ws.Numhts + 1;
  if (usertree) {
    std::fprintf(fp, "\n\nMOLECULAR CLOCK LIKELIHOOD RATIO TEST FOR USER TREE # %d\n\n", k);
    writeclocktest(fp, t.lklhd, t.lklhdc, p0, p1,
                   "Degrees of freedom of chi-square distribution: %d\n");
  } else {
    std::fputs("\n\nMOLECULAR CLOCK LIKELIHOOD RATIO TEST\n\n", fp);
    writeclocktest(fp, t.lklhd, t.lklhdc, p0, p1,
                   "Degress of freedom of chi-square distribution: %d\n");
  }
}

void usertreeconsensus(const Settings& s, FileNames& f, Workspace& ws, const cmatrix& Identif,
                       std::FILE* treefp, Consensus& c, TreeResults& r) {
  const int n = ws.ctx().sites.Maxspc;
  std::printf("Performing consensus construction\n");
  std::fflush(stdout);
  const int ntrees = countusertrees(treefp, n);
  r.numutrees = ntrees;
  if (ntrees == 0) {
    std::printf("Unable to proceed (no tree in input tree file)\n\n\n");
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
  }

  initconsensus(c, n, s);
  TreeStream trees(treefp);
  for (int i = 0; i < ntrees; i++) {
    readusertree(ws, trees, s.usebranch_optn);
    // An unrooted tree of n sequences has at most n - 3 inner branches, one row each. All rows are
    // reset so that no marks of the previous tree remain; a tree with multifurcations fills fewer
    // rows.
    for (int row = 0; row < n - 3; row++)
      for (int j = 0; j < n; j++) c.biparts[row][j] = '*';
    const int rows = tree2bipart(*ws.Ctree, s.outgroup, c.biparts);
    makenewsplitentries(c, c.biparts, rows, n);
  }
  // The scratch space is needed for entering splits, so it can go only after the last tree and
  // before the consensus is built from the counts.
  freesplitscratch(c);
  makeconsensus(c, static_cast<std::uint64_t>(ntrees), nullptr);

  Output out = openfiletowrite(f.outtreename, "output tree(s)", s.stdinput_fp);
  // The consensus goes through a temporary file as text, so that evaluatetree can read it back
  // like any user tree. Without an evaluation the output file gets the consensus tree written
  // directly.
  Output tmp = opentempfile("consensus tree");
  writeconsensustree(tmp.fp(), Identif, 0, c);
  checkwritten(tmp);
  if (s.dotreelh_optn) {
    std::rewind(tmp.fp());
    evaluatetree(s, ws, r, tmp.fp(), out);
  } else {
    writeconsensustree(out.fp(), Identif, 0, c);
  }
  closefile(out);
  closefile(tmp);
}

UserTreeResults runusertrees(const RunInputs& in, Workspace& ws, Executor& exec) {
  const Settings& s = in.settings;
  UserTreeResults results;
  results.treeresults = newtreeresults(in.numutrees, in.patterns.Numptrn, s.compclock);
  // Set after the assignment above, which replaces the whole structure, and before
  // evaluateusertrees, which takes its number of trees from here.
  results.treeresults.numutrees = in.numutrees;
  results.sections.reserve(static_cast<std::size_t>(in.numutrees));
  Output tree = openfiletowrite(in.filenames.outtreename, "output tree(s)", s.stdinput_fp);
  results.interrupted = !evaluateusertrees(s, in.filenames, ws, exec, results.treeresults, in.utfp,
                                           tree, results.sections, in.firstlengths);
  closefile(tree);
  return results;
}

void writeusertreetests(const RunInputs& in, const TreeResults& r, std::FILE* reportfp) {
  const Settings& s = in.settings;
  // With one tree there is nothing to compare, and the likelihood vectors were not allocated.
  if (r.numutrees > 1 && s.dotreetest_optn) {
    printtreestats(reportfp, r.ulkl, r.ulklc, r.numutrees, r.allsites, r.allsitesc,
                   in.patterns.Alias.data(), in.alignment.Maxsite, in.patterns.Numptrn,
                   in.patterns.Weight.data(), s.compclock, in.randstream);
    // Both tests draw from the same random stream, so swapping them would change the numbers of
    // both.
    printautests(reportfp, r.ulkl, r.ulklc, r.numutrees, r.allsites, r.allsitesc,
                 in.patterns.Alias.data(), in.alignment.Maxsite, s.compclock, in.randstream);
  }
}

UserTreeResults runconsensus(const RunInputs& in, Workspace& ws, Executor&) {
  UserTreeResults results;
  // One row is enough, since the input trees only supply splits and at most the consensus itself
  // is evaluated.
  results.treeresults = newtreeresults(1, in.patterns.Numptrn, in.settings.compclock);
  usertreeconsensus(in.settings, in.filenames, ws, in.alignment.Identif, in.utfp, results.consensus,
                    results.treeresults);
  return results;
}

}  // namespace kw
