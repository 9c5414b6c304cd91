// Evaluation of given tree topologies by maximum likelihood: each tree is
// read from a tree stream and given ML branch lengths without clock and,
// when the clock is on, clocklike lengths with a root; it is written with
// its log-likelihoods to the output tree file, its per-pattern
// log-likelihoods are kept for the site-likelihood file and the tree tests,
// and a user tree gets a report section with the clock test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/arrays.hpp"
#include "base/files.hpp"
#include "consensus/splits.hpp"
#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"

namespace kw {

// Where the root of a clock tree was put and how it was found.
struct ClockRoot {
  int locroot = 0;      // the branch that carries the root
  int rootsearch = 0;   // 0 as given by the user, 1 automatic search, 2 the outgroup
  int numbestroot = 0;  // branches tying for the best root (automatic search)
};

// Per-tree results of the evaluated trees, of the analysis that evaluates
// them.
struct TreeResults {
  int numutrees = 0;            // trees in the user tree file
  dvector ulkl, ulklc;          // [numutrees] log L without and with clock (several user trees)
  dmatrix allsites, allsitesc;  // [trees][Numptrn] pattern log-likelihoods without / with clock
  ClockRoot consroot;           // the clock root of the consensus or puzzling tree
  ivector bestrate;   // [Numptrn] 0 invariable, else 1 + most likely rate category of the
                      // first tree evaluated, as findbestratecombination returns it
  int bestratefound = 0;  // 1 once bestrate holds it
};
// New per-tree results for `trees` evaluated trees of numptrn patterns
// (numutrees left 0): one row each (ulkl and ulklc only for more than one
// tree), the clock ones when compclock is set.
TreeResults newtreeresults(int trees, int numptrn, int compclock);

// Reads the next tree of treefp into ws.Ctree and evaluates it as the single
// consensus or puzzling tree: ML lengths from the least-squares start
// (lengths in the text are never used), pattern log-likelihoods into row 0
// of r, the most likely rate categories, and with compclock the clock fit,
// whose root goes to r.consroot. The tree goes to out behind
// "[ lh=%.6f ]", with the clock also in its rooted form (checkwritten).
// The settings s choose the clock and the given lengths.
void evaluatetree(const Settings& s, Workspace& ws, TreeResults& r, std::FILE* treefp, Output& out);

// Evaluates all r.numutrees user trees of treefp into r on all threads
// (one workspace each on ws's context) and writes, in tree order, each
// tree's lines to out (checkwritten after every tree) and keeps its report
// section in sections. With one tree the pattern log-likelihoods go to row
// 0, with several to row k and ulkl[k]. The trees are a phase of exec (its
// threads and progress line). The lengths of the first tree start from
// firstlengths when it is not empty. An interrupt stops the trees after a
// whole tree: then it returns false with the sections of the trees done,
// and the tree file, which would look like one of fewer trees, is gone
// (its name in f). The settings s choose the clock, the rates and the
// given lengths; the times are booked to exec's time records.
bool evaluateusertrees(const Settings& s, FileNames& f, Workspace& ws, Executor& exec,
                       TreeResults& r, std::FILE* treefp, Output& out,
                       std::vector<std::string>& sections, const std::vector<double>& firstlengths);

// The report section of user tree k (1-based) in ws.Ctree, its clock part
// (root) when compclock is set.
void writecutree(const Settings& s, Workspace& ws, std::FILE* fp, int k, const ClockRoot& root);

// The clock part of a report section: clocklike branch lengths, root, the
// rooted tree and the likelihood-ratio test of the clock. k is the user
// tree's number, 0 for the consensus or puzzling tree (with its own texts).
void writeclockpart(const Settings& s, Workspace& ws, std::FILE* fp, int k, const ClockRoot& root);

// The likelihood-ratio test of the clock: log-likelihoods lklhd without and
// lklhdc with the clock, p0 and p1 free branch parameters; dfline is the
// format of the degrees-of-freedom line.
void writeclocktest(std::FILE* fp, double lklhd, double lklhdc, int p0, int p1,
                    const char* dfline);

// Whether the clock is rejected at the 5% level by the upper tail
// probability Q (a Q of exactly 0.05 is not).
bool clockrejected(double Q);

// The majority-rule consensus c of all trees of treefp (their number into
// r.numutrees), written to the output tree file with support values, or,
// with dotreelh_optn, evaluated there into r (ws.Ctree then holds it with
// its ML lengths). The taxa are named as in Identif; the settings s choose,
// f holds the output tree file's name.
void usertreeconsensus(const Settings& s, FileNames& f, Workspace& ws, const cmatrix& Identif,
                       std::FILE* treefp, Consensus& c, TreeResults& r);

// What the user-tree analyses leave: the trees' results, and the consensus
// of the trees (consensus of user trees only, else empty); the report
// section of every user tree evaluated, in tree order, and whether an
// interrupt stopped the trees (after sections.size() of them).
struct UserTreeResults {
  TreeResults treeresults;
  Consensus consensus;
  std::vector<std::string> sections;
  bool interrupted = false;
};

// The evaluation of all in.numutrees user trees of in.utfp: the tree file,
// and every tree's results and report section (evaluateusertrees). An
// interrupted evaluation returns the trees done; the run stops once their
// sections are in the report.
UserTreeResults runusertrees(const RunInputs& in, Workspace& ws, Executor& exec);

// For more than one user tree evaluated (r), the tree tests
// (dotreetest_optn) appended to reportfp.
void writeusertreetests(const RunInputs& in, const TreeResults& r, std::FILE* reportfp);

// The consensus of the user trees of in.utfp (usertreeconsensus).
UserTreeResults runconsensus(const RunInputs& in, Workspace& ws, Executor& exec);

}  // namespace kw
