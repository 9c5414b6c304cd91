// The molecular clock on real trees, for every root branch: the vertex list
// and height marks of the set-up, the fitted heights and the rooted tree
// they give, the bounds of the clock log-likelihood, and the root search.
#include "likelihood/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/treeout.hpp"

namespace {

struct ClockCase {
  const char* alignment;
  const char* tree;
  kwtest::RateModel rates;
  int clockparams;  // worked out by hand: a height for each of the n - 2 inner vertices, and the root's
};

const ClockCase cases[] = {
    {"hivrt8.codon.phy", "hivrt8.tre", {0.5, 4, 0.0}, 7},  // HKY + Gamma, 8 taxa
    {"brown5.dna.phy", "brown5.tre", {}, 4},               // HKY, 5 taxa
};

// The engine on the case's alignment, its distances, and its tree as the
// user tree.
kwtest::Engine loadcase(const ClockCase& c) {
  auto ws = kwtest::startfile(c.alignment, 2.0, c.rates);
  std::FILE* fp = kwtest::textstream(kwtest::datafile(c.tree));
  kwtest::Outcome o = kwtest::capture([&] {
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    kw::readusertree(*ws, fp, 0);
  });
  std::fclose(fp);
  EXPECT_FALSE(o.exited) << o.out;
  return ws;
}

// The entry nodes of the inner vertices from p's vertex down, children in
// ring order before their parent: post order, by recursion.
void postorder(kw::Node* p, std::vector<kw::Node*>& out) {
  if (p->next == nullptr) return;
  for (kw::Node* q = p->next; q != p; q = q->next) postorder(q->opposite, out);
  out.push_back(p);
}

// The vertex list the clock must have made: the vertices on the root
// branch's side of rootbr, then those on the other side (none on a leaf's).
std::vector<kw::Node*> expectedheights(const kw::Workspace& ws) {
  std::vector<kw::Node*> v;
  postorder(ws.rootbr, v);
  postorder(ws.rootbr->opposite, v);
  return v;
}

std::vector<kw::Node*> heights(const kw::Workspace& ws) {
  return {ws.Ctree->heights.begin(), ws.Ctree->heights.begin() + ws.Numhts};
}

// Empty when every listed vertex lies at least 0.001 above its highest
// child, with the other nodes of its ring marked -1, the leaves are at 0,
// the root lies 0.001 above both ends of its branch, and every branch is as
// long as the difference of the heights at its ends (the root branch
// reaching up to the root from both); else the faults.
std::string checkheights(const kw::Workspace& ws) {
  std::ostringstream err;
  const kw::Tree& t = *ws.Ctree;
  auto checklength = [&](const kw::Node* x, double length, int k) {
    if (std::fabs(x->clocklength - length) > 1e-12 || x->opposite->clocklength != x->clocklength)
      err << "vertex " << k << ": branch of length " << x->clocklength << ", not " << length << "\n";
  };
  for (int k = 0; k < ws.Numhts; k++) {
    const kw::Node* v = t.heights[k];
    double highest = 0.0;
    for (const kw::Node* q = v->next; q != v; q = q->next) {
      if (q->height != -1.0) err << "vertex " << k << ": a child's node is not marked -1\n";
      highest = std::max(highest, q->opposite->height);
      checklength(q, v->height - q->opposite->height, k);
    }
    if (!(v->height >= highest + 0.001)) err << "vertex " << k << " too low: " << v->height << "\n";
  }
  for (int i = 0; i < ws.Numspc; i++)
    if (t.ebrnchp[i]->height != 0.0) err << "leaf " << i << " not at height 0\n";
  const kw::Node* r = ws.rootbr;
  if (!(ws.hroot >= std::max(r->height, r->opposite->height) + 0.001)) err << "root too low\n";
  checklength(r, (ws.hroot - r->height) + (ws.hroot - r->opposite->height), -1);
  return err.str();
}

struct LeafDepth {
  std::string name;
  double depth;  // sum of the lengths from the top of the element
  int edges;     // lengths summed
};

// One element of a Newick text (a name or a bracketed group) with its
// ":length"; returns its leaves with their distances from the element's top.
std::vector<LeafDepth> element(const char*& c) {
  std::vector<LeafDepth> leaves;
  if (*c == '(') {
    do {
      c++;  // past '(' or ','
      for (const LeafDepth& l : element(c)) leaves.push_back(l);
    } while (*c == ',');
    EXPECT_EQ(*c, ')');
    c++;
  } else {
    std::string name;
    while (*c != '\0' && *c != ':' && *c != ',' && *c != ')') name += *c++;
    leaves.push_back({name, 0.0, 0});
  }
  if (*c == ':') {
    char* end;
    const double length = std::strtod(c + 1, &end);
    c = end;
    for (LeafDepth& l : leaves) {
      l.depth += length;
      l.edges++;
    }
  }
  return leaves;
}

// Empty when the rooted tree written for root branch b puts each taxon once,
// every one at distance hroot from the root (within the rounding of the
// printed lengths, half a unit of the fifth decimal each); else the faults.
std::string checkrooted(kw::Workspace& ws, int b) {
  const std::string text = kwtest::written([&](std::FILE* fp) { kw::fputrooted(ws, fp, b, 0); });
  std::ostringstream err;
  const char* c = text.c_str();
  const std::vector<LeafDepth> leaves = element(c);
  if (std::string(c) != ";\n") err << "text does not end in ';': " << text;
  std::set<std::string> names;
  for (const LeafDepth& l : leaves) {
    names.insert(l.name);
    if (std::fabs(l.depth - 0.01 * ws.hroot) > l.edges * 0.5e-5 + 1e-12)
      err << l.name << " at " << l.depth << ", root at " << 0.01 * ws.hroot << "\n";
  }
  if (static_cast<int>(leaves.size()) != ws.Numspc || static_cast<int>(names.size()) != ws.Numspc)
    err << "not every taxon once: " << text;
  return err.str();
}

// ---- Set-up ------------------------------------------------------------------

TEST(ClockSetUp, ListsEveryInnerVertexOnceInPostOrderAboveItsChildrenForEveryRootBranch) {
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.alignment);
    auto ws = loadcase(c);
    ASSERT_TRUE(ws);
    const int n = ws->Numspc;
    ASSERT_EQ(ws->Numbrnch, 2 * n - 3);  // binary
    for (int b = 0; b < ws->Numbrnch; b++) {
      SCOPED_TRACE(b);
      const double lkl = kw::clock_alklhd(*ws, b);
      EXPECT_EQ(ws->clockmode, 1);
      EXPECT_EQ(ws->rootbr, b < n ? ws->Ctree->ebrnchp[b] : ws->Ctree->ibrnchp[b - n]);
      EXPECT_EQ(ws->Numhts, n - 2);
      EXPECT_EQ(ws->Numhts + 1, c.clockparams);
      EXPECT_EQ(heights(*ws), expectedheights(*ws));
      EXPECT_EQ(checkheights(*ws), "");
      EXPECT_EQ(ws->maxhroot, 5.0 * ws->hroot);
      EXPECT_EQ(checkrooted(*ws, b), "");
      EXPECT_EQ(ws->Ctree->lklhdc, lkl);
      EXPECT_EQ(lkl, kw::treelkl(*ws, *ws->Ctree, 1));  // at the lengths left
    }
  }
}

// ---- Fit ---------------------------------------------------------------------

TEST(ClockFit, KeepsTheLeavesAtTheRootHeightAndLiesBetweenSetUpAndFreeLikelihood) {
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.alignment);
    auto ws = loadcase(c);
    ASSERT_TRUE(ws);
    const double freelkl = kw::usertree_lklhd(*ws, 0);
    std::vector<double> setups;
    for (int b = 0; b < ws->Numbrnch; b++) {
      SCOPED_TRACE(b);
      const double setup = kw::clock_alklhd(*ws, b);
      setups.push_back(setup);
      const double fitted = kw::clock_lklhd(*ws, b);
      EXPECT_GE(fitted, setup);
      EXPECT_LE(fitted, freelkl);  // the clock tree is one of the free trees
      EXPECT_EQ(ws->Ctree->lklhdc, fitted);
      EXPECT_EQ(fitted, kw::treelkl(*ws, *ws->Ctree, 1));  // at the lengths left
      EXPECT_EQ(ws->Convergc, 1);
      EXPECT_LE(ws->Numitc, 100);
      EXPECT_EQ(heights(*ws), expectedheights(*ws));
      EXPECT_EQ(checkheights(*ws), "");
      EXPECT_EQ(checkrooted(*ws, b), "");
      const double cap = ws->maxhroot * ws->maxhroot;
      EXPECT_GT(ws->varhroot, 0.0);
      EXPECT_LE(ws->varhroot, cap);
      for (const kw::Node* v : heights(*ws)) {
        EXPECT_GT(v->heightvar, 0.0);
        EXPECT_LE(v->heightvar, cap);
      }
    }
    // The root search takes the first of the best set-ups.
    const auto best = std::max_element(setups.begin(), setups.end());
    EXPECT_EQ(kw::findrootedge(*ws), best - setups.begin());
    EXPECT_EQ(ws->numbestroot, std::count(setups.begin(), setups.end(), *best));
  }
}

// The clock optimum of another program on the same data, model (HKY with
// TSparam 2, uniform rates) and rooted topology, tests/data/clock.tsv: ours
// lies at most 0.01 below it. Ours keeps every height 0.00001 substitutions
// per site above those below it, so it can lie a little below an optimum
// whose root sits on a vertex; it cannot lie above the optimum by more than
// the two programs' rounding.
TEST(ClockFit, ReachesTheOptimumOfAnIndependentProgram) {
  std::ifstream in(std::string(KW_TESTDATA) + "/clock.tsv");
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string name, alignment, tree, rooted;
    int rootbranch = 0;
    double reference = 0.0;
    std::getline(ss, name, '\t');
    std::getline(ss, alignment, '\t');
    std::getline(ss, tree, '\t');
    ss >> rootbranch;
    ss.ignore();
    std::getline(ss, rooted, '\t');
    ss >> reference;
    SCOPED_TRACE(name);
    rows++;
    auto ws = loadcase({alignment.c_str(), tree.c_str(), {}, 0});
    ASSERT_TRUE(ws);
    const int b = rootbranch - 1;
    const double fitted = kw::clock_lklhd(*ws, b);
    EXPECT_GE(fitted, reference - 0.01);
    EXPECT_LE(fitted, reference + 0.001);
    EXPECT_EQ(ws->Convergc, 1);
    EXPECT_EQ(checkheights(*ws), "");
    // The same rooted tree as the other program's.
    std::string text = kwtest::written([&](std::FILE* fp) { kw::fputrooted(*ws, fp, b, 0); });
    text = std::regex_replace(text, std::regex(":[0-9.]+"), "");
    EXPECT_EQ(text, rooted + "\n");
  }
  EXPECT_EQ(rows, 3);
}

// ---- Root search -------------------------------------------------------------

// Every distance 0 makes every least-squares length the lower bound u, so
// the set-up of a root on an inner branch of (((a,b),(c,d)),e,f) gives that
// branch 3u and every other branch u. Site 1 needs a change on the branch
// of (a,b), site 2 on that of (c,d), and the data are the same with a, b
// and c, d swapped: the roots on the two branches give the same likelihood,
// 3 times (ln 3 more than) that of the root on the branch between them and
// e, f. The two are evaluated alike but for the order of the factors of two
// products, so they tie exactly.
TEST(ClockRootSearch, TheFirstOfTiedBestBranchesWinsAndOnlyTheyAreCounted) {
  const std::string mirrored =
      "6 10\n"
      "a         ACAACCGGTT\n"
      "b         ACAACCGGTT\n"
      "c         CAAACCGGTT\n"
      "d         CAAACCGGTT\n"
      "e         CCAACCGGTT\n"
      "f         CCAACCGGTT\n";
  auto ws = kwtest::startcase(mirrored);
  ASSERT_TRUE(ws);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) ws.D()[i][j] = 0.0;
  std::FILE* fp = kwtest::textstream("(((a,b),(c,d)),e,f);");
  kwtest::Outcome o = kwtest::capture([&] { kw::readusertree(*ws, fp, 0); });
  std::fclose(fp);
  ASSERT_FALSE(o.exited) << o.out;
  ASSERT_EQ(ws->Numbrnch, 9);  // internal branches: 6 (a,b), 7 (c,d), 8 ((a,b),(c,d))

  std::vector<double> setups;
  for (int b = 0; b < 9; b++) setups.push_back(kw::clock_alklhd(*ws, b));
  EXPECT_EQ(setups[6], setups[7]);
  EXPECT_NEAR(setups[6] - setups[8], std::log(3.0), 1e-4);
  for (int b = 0; b < 6; b++) EXPECT_LT(setups[b], setups[6] - 1.0) << b;
  // The four roots on the branches of a, b, c, d tie too, below the best.
  EXPECT_EQ(setups[0], setups[3]);

  EXPECT_EQ(kw::findrootedge(*ws), 6);
  EXPECT_EQ(ws->numbestroot, 2);
}

}  // namespace
