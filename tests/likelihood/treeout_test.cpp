#include "likelihood/treeout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treelkl.hpp"

namespace {

using kwtest::written;

using kw::Node;
using kw::Tree;

// Hand wiring of a tree record. The record of taxon i in its vertex ring:
Node* up(Tree& t, int i) { return t.ebrnchp[i]->opposite; }

// The vertex below internal branch j: ring of its lower end and the given
// children's records; returns the upper end, which stands for the vertex in
// its parent's ring.
Node* vertex(Tree& t, int j, const std::vector<Node*>& children) {
  Node* s = t.ibrnchp[j];
  Node* x = s;
  for (Node* c : children) {
    x->next = c;
    x = c;
  }
  x->next = s;
  return s->opposite;
}

// The root vertex: members in ring order, the last one is root.
void rootring(Tree& t, const std::vector<Node*>& members) {
  for (size_t k = 0; k < members.size(); k++) members[k]->next = members[(k + 1) % members.size()];
  t.root = members.back();
}

void setlength(Node* x, double length) { x->length = x->opposite->length = length; }
void setclock(Node* x, double length) { x->clocklength = x->opposite->clocklength = length; }

void setlabel(Node* x, const char* text) {
  x->label = kw::new_cvector(21);
  std::strcpy(x->label.data(), text);
}

// The clock marks: the entry node of a vertex holds its height, the other
// nodes of its ring -1.
void mark(Node* entry, double height) {
  for (Node* q = entry->next; q != entry; q = q->next) q->height = -1.0;
  entry->height = height;
}

const std::string six =
    "6 8\n"
    "Alpha     ACGTACGT\n"
    "B         ACGTACGA\n"
    "Gamma     ACGTAAGA\n"
    "Delta     TCGAACGA\n"
    "Eps       TCGAACCA\n"
    "Zeta10abcd TCGTACCA\n";

// Tree A: root ring X, Gamma, Y (Y' is root);
// X = vertex 0 (Alpha, B), Y = vertex 2 (Z, Zeta10abcd), Z = vertex 1 (Delta, Eps).
struct TreeA {
  kwtest::Engine ws = kwtest::setupengine(six);
  Tree* t = nullptr;
  Node *s0, *s1, *s2, *X, *Y, *Z;

  TreeA() {
    kw::usefulltree(*ws, kw::MLUSERTREE);
    t = ws->Ctree.get();
    Z = vertex(*t, 1, {up(*t, 3), up(*t, 4)});
    Y = vertex(*t, 2, {Z, up(*t, 5)});
    X = vertex(*t, 0, {up(*t, 0), up(*t, 1)});
    rootring(*t, {X, up(*t, 2), Y});
    s0 = t->ibrnchp[0];
    s1 = t->ibrnchp[1];
    s2 = t->ibrnchp[2];
    const double leaf[6] = {1.6, 4.6, 16, 0.001, 123.456789, 3.1};
    for (int i = 0; i < 6; i++) setlength(t->ebrnchp[i], leaf[i]);
    setlength(s0, 4.6);
    setlength(s1, 0.5);
    setlength(s2, 7.6);
    setlabel(s0, "87");
    setlabel(s1, "a_b");
    setlabel(t->root, "top");
  }

  // Clock state of a root on internal branch 2 (hroot 8): vertex heights
  // Delta/Eps 2, below the root 5; Alpha/B 3, Gamma's vertex 6.
  void clockonbranch2() {
    mark(s1, 2);
    mark(s2, 5);
    mark(s0, 3);
    mark(Y, 6);
    const double leaf[6] = {3, 3, 6, 2, 2, 5};
    for (int i = 0; i < 6; i++) setclock(t->ebrnchp[i], leaf[i]);
    setclock(s0, 3);
    setclock(s1, 3);
    setclock(s2, 5);
    ws->hroot = 8;
  }
};

TEST(Newick, UnrootedTreeInRingOrderWithLabelsAndSelectedLengths) {
  TreeA a;
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*a.ws, fp, 0, 0); }),
            "((Alpha:0.01600,B:0.04600)87:0.04600,Gamma:0.16000,((Delta:0.00001,"
            "Eps:1.23457)a_b:0.00500,Zeta10abcd:0.03100):0.07600)top;\n");
  // The counter passes 60 at the leaf Eps.
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*a.ws, fp, 0, 1); }),
            "((Alpha:0.01600,B:0.04600)87:0.04600,Gamma:0.16000,((Delta:0.00001,\n"
            "Eps:1.23457)a_b:0.00500,Zeta10abcd:0.03100):0.07600)top;\n");
  a.clockonbranch2();
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*a.ws, fp, 1, 0); }),
            "((Alpha:0.03000,B:0.03000)87:0.03000,Gamma:0.06000,((Delta:0.02000,"
            "Eps:0.02000)a_b:0.03000,Zeta10abcd:0.05000):0.05000)top;\n");
}

const std::string seven =
    "7 8\n"
    "aaaaaaaaa0 ACGTACGT\n"
    "aaaaaaaaa1 ACGTACGA\n"
    "aaaaaaaaa2 ACGTAAGA\n"
    "aaaaaaaaa3 TCGAACGA\n"
    "aaaaaaaaa4 TCGAACCA\n"
    "aaaaaaaaa5 TCGTACCA\n"
    "aaaaaaaaa6 TCGTACCC\n";

// Tree B, a caterpillar of 10-character names with a root of four:
// root ring a0, a1, a2, P (P' is root); P = vertex 0 (a3, Q),
// Q = vertex 1 (a4, R), R = vertex 2 (a5, a6). All lengths 1.
struct TreeB {
  kwtest::Engine ws = kwtest::setupengine(seven);
  Tree* t = nullptr;
  Node *P, *Q, *R;

  TreeB() {
    kw::usefulltree(*ws, kw::MLUSERTREE);
    ws->Numibrnch = 3;
    t = ws->Ctree.get();
    R = vertex(*t, 2, {up(*t, 5), up(*t, 6)});
    Q = vertex(*t, 1, {up(*t, 4), R});
    P = vertex(*t, 0, {up(*t, 3), Q});
    rootring(*t, {up(*t, 0), up(*t, 1), up(*t, 2), P});
    for (int i = 0; i < 7; i++) setlength(t->ebrnchp[i], 1);
    for (int j = 0; j < 3; j++) setlength(t->ibrnchp[j], 1);
  }

  // Clock state of a root on internal branch 2 (hroot 8): heights a5/a6 4;
  // on the other side the root ring 3, P's vertex 4, Q's vertex 5.
  void clockonbranch2() {
    mark(t->ibrnchp[2], 4);
    mark(P, 3);
    mark(Q, 4);
    mark(R, 5);
    const double leaf[7] = {3, 3, 3, 4, 5, 4, 4};
    for (int i = 0; i < 7; i++) setclock(t->ebrnchp[i], leaf[i]);
    setclock(t->ibrnchp[0], 1);
    setclock(t->ibrnchp[1], 1);
    setclock(t->ibrnchp[2], 7);
    ws->hroot = 8;
  }
};

TEST(Newick, LinesBreakAtASubtreeOpeningAndAfterAClosingBracket) {
  TreeB b;
  const std::string broken =
      "(aaaaaaaaa0:0.01000,aaaaaaaaa1:0.01000,aaaaaaaaa2:0.01000,(aaaaaaaaa3:0.01000,\n"
      "(aaaaaaaaa4:0.01000,(aaaaaaaaa5:0.01000,aaaaaaaaa6:0.01000):0.01000)\n"
      ":0.01000):0.01000);\n";
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*b.ws, fp, 0, 1); }), broken);
  std::string oneline = broken;
  std::erase(oneline, '\n');
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*b.ws, fp, 0, 0); }), oneline + "\n");
}

TEST(Newick, RootedTreeOnAnInternalOrAnExternalBranch) {
  TreeA a;
  a.clockonbranch2();
  // Every leaf is 0.08 from the root.
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputrooted(*a.ws, fp, 6 + 2, 0); }),
            "(((Delta:0.02000,Eps:0.02000)a_b:0.03000,Zeta10abcd:0.05000):0.03000,"
            "((Alpha:0.03000,B:0.03000)87:0.03000,Gamma:0.06000)top:0.02000);\n");

  // Root on Gamma's branch: the root ring is the vertex next to the root,
  // at height 6; Y's branch becomes 6 - 5.
  mark(up(*a.t, 2), 6);
  setclock(a.s2, 1);
  setclock(a.t->ebrnchp[2], 10);
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputrooted(*a.ws, fp, 2, 0); }),
            "(Gamma:0.08000,(((Delta:0.02000,Eps:0.02000)a_b:0.03000,Zeta10abcd:0.05000):0.01000,"
            "(Alpha:0.03000,B:0.03000)87:0.03000):0.02000);\n");
}

TEST(Newick, RootedTreeBreaksAfterACommaAndAfterAClosingBracket) {
  TreeB b;
  b.clockonbranch2();
  const std::string broken =
      "((aaaaaaaaa5:0.04000,aaaaaaaaa6:0.04000):0.04000,(((aaaaaaaaa0:0.03000,\n"
      "aaaaaaaaa1:0.03000,aaaaaaaaa2:0.03000):0.01000,aaaaaaaaa3:0.04000)\n"
      ":0.01000,aaaaaaaaa4:0.05000):0.03000);\n";
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputrooted(*b.ws, fp, 7 + 2, 1); }), broken);
  std::string oneline = broken;
  std::erase(oneline, '\n');
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputrooted(*b.ws, fp, 7 + 2, 0); }), oneline + "\n");
}

TEST(Newick, ThreeTaxaAreOneBracketInRingOrder) {
  auto ws = kwtest::setupengine("3 4\nt0        ACGT\nt1        ACGA\nt2        ACCA\n");
  kw::usefulltree(*ws, kw::MLUSERTREE);
  Tree& t = *ws->Ctree;
  rootring(t, {up(t, 1), up(t, 2), up(t, 0)});
  setlength(t.ebrnchp[0], 10);
  setlength(t.ebrnchp[1], 20);
  setlength(t.ebrnchp[2], 40);
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fputphylogeny(*ws, fp, 0, 1); }),
            "(t1:0.20000,t2:0.40000,t0:0.10000);\n");

  // The branch table has no internal branch: a bare newline, the
  // convergence line and log L.
  ws->Converg = 1;
  ws->Numit = 5;
  t.lklhd = -12.3456;
  const std::string head = "\n         branch  length     S.E.   branch  length     S.E.\n";
  EXPECT_EQ(written([&](std::FILE* fp) { kw::resulttree(*ws, fp, 0, 0); }),
            head + "t0            1  0.10000  0.00000\n"
                   "t1            2  0.20000  0.00000     5 iterations until convergence\n"
                   "t2            3  0.40000  0.00000     log L: -12.35\n");
  EXPECT_EQ(written([&](std::FILE* fp) { kw::resulttree(*ws, fp, 1, 0); }),
            head + "t0            1  0.10000  0.00000\n"
                   "t1            2  0.20000  0.00000     Branch lengths set by user (S.E.=0.0)!\n"
                   "t2            3  0.40000  0.00000     log L: -12.35\n");
}

TEST(BranchTable, LengthsWithStandardErrorsOrClockRatios) {
  TreeA a;
  Tree& t = *a.t;
  // Standard errors 0.001 * (branch number).
  for (int i = 0; i < 6; i++) t.ebrnchp[i]->opposite->lengthvar = (0.1 * (i + 1)) * (0.1 * (i + 1));
  for (int j = 0; j < 3; j++) t.ibrnchp[j]->opposite->lengthvar = (0.1 * (j + 7)) * (0.1 * (j + 7));
  a.ws->Converg = 1;
  a.ws->Numit = 4;
  t.lklhd = -1234.5678;
  EXPECT_EQ(written([&](std::FILE* fp) { kw::resulttree(*a.ws, fp, 0, 0); }),
            "\n         branch  length     S.E.   branch  length     S.E.\n"
            "Alpha         1  0.01600  0.00100       7  0.04600  0.00700\n"
            "B             2  0.04600  0.00200       8  0.00500  0.00800\n"
            "Gamma         3  0.16000  0.00300       9  0.07600  0.00900\n"
            "Delta         4  0.00001  0.00400\n"
            "Eps           5  1.23457  0.00500     4 iterations until convergence\n"
            "Zeta10abcd    6  0.03100  0.00600     log L: -1234.57\n"
            "\nWARNING --- at least one branch length is close to an internal boundary!\n");

  a.clockonbranch2();
  a.ws->Convergc = 0;
  a.ws->Numitc = 100;
  t.lklhdc = -1240.004;
  EXPECT_EQ(written([&](std::FILE* fp) { kw::resulttree(*a.ws, fp, 0, 1); }),
            "\n         branch  length     nc/c   branch  length     nc/c (= non-clock/clock)\n"
            "Alpha         1  0.03000    0.533       7  0.03000    1.533\n"
            "B             2  0.03000    1.533       8  0.03000    0.167\n"
            "Gamma         3  0.06000    2.667       9  0.05000    1.520\n"
            "Delta         4  0.02000    0.001\n"
            "Eps           5  0.02000   61.728     No convergence after 100 iterations!\n"
            "Zeta10abcd    6  0.05000    0.620     log L: -1240.00\n");
}

TEST(BranchTable, BoundaryWarningOnlyStrictlyOutside0005And855) {
  struct Case {
    double length;
    bool warned;
  };
  const Case cases[] = {{0.004999, true}, {0.005, false}, {855.0, false}, {855.0001, true}};
  TreeA a;
  for (const Case& c : cases) {
    setlength(a.t->ebrnchp[3], c.length);
    std::string text = written([&](std::FILE* fp) { kw::resulttree(*a.ws, fp, 0, 0); });
    EXPECT_EQ(text.find("WARNING --- at least one branch length") != std::string::npos, c.warned)
        << c.length;
  }
}

TEST(HeightTable, VertexHeightsWithTheirRingsAndTheRoot) {
  TreeB b;
  b.clockonbranch2();
  Tree& t = *b.t;
  // The clock's vertex list: the root's side first, then the other side in
  // post order.
  Node* s2 = t.ibrnchp[2];
  t.heights[0] = s2;
  t.heights[1] = b.P;
  t.heights[2] = b.Q;
  t.heights[3] = b.R;
  b.ws->Numhts = 4;
  s2->heightvar = 0.0004;
  b.P->heightvar = 0.25;
  b.Q->heightvar = 1;
  b.R->heightvar = 6.25;
  b.ws->varhroot = 0.0625;
  b.ws->rootbr = s2;  // internal branch 2 of 7 taxa: branch number 10
  EXPECT_EQ(written([&](std::FILE* fp) { kw::resultheights(*b.ws, fp); }),
            " height    S.E.    of node common to branches\n"
            "0.04000  0.00020    10  6  7  \n"
            "0.03000  0.00500    8  1  2  3  \n"
            "0.04000  0.01000    9  8  4  \n"
            "0.05000  0.02500    10  9  5  \n"
            "0.08000  0.00250   of root at branch 10\n");
}

TEST(Drawing, ScaleFromTheLargestDistance) {
  struct Case {
    std::vector<double> distances;
    int n;
    double proportion;
  };
  const Case cases[] = {
      {{}, 1, 1.0},                        // no entries
      {{0, 0, 0}, 3, 1.0},                 // all zero
      {{10, 26, 5}, 3, 1.0},               // 80 / 78 is above 1
      {{1, 40, 2}, 3, 80.0 / 120.0},       // 40 spans about 26 characters
      {{100, 1, 2, 3, 400, 5}, 4, 80.0 / 1200.0},
  };
  for (const Case& c : cases) {
    double p = -1;
    kw::getproportion(&p, c.distances.data(), c.n);
    EXPECT_DOUBLE_EQ(p, c.proportion) << c.n;
  }
}

TEST(Drawing, BinaryTreeWithScaledBranchesAndVertexNumbers) {
  TreeA a;
  // Largest distance 40: 2/3 of a character per unit.
  for (size_t k = 0; k < a.t->Distanvec.size(); k++) a.t->Distanvec[k] = 1.0 + k;
  a.t->Distanvec[4] = 40;
  // Worked out from the drawing rules: root children in ring order after
  // root.next; each vertex number on the row after its first child; a
  // scaled length of 82 drawn 30 wide with '+'.
  EXPECT_EQ(written([&](std::FILE* fp) { kw::prtopology(*a.ws, fp, 0); }),
            " :-----------3 Gamma\n"
            " :\n"
            " :          :-4 Delta\n"
            " :       :--8\n"
            " :       :  :+++++++++++++++++++++++++++-5 Eps\n"
            " :-------9\n"
            " :       :---6 Zeta10abcd\n"
            " :\n"
            " :     :--1 Alpha\n"
            " :-----7\n"
            "       :----2 B\n"
            " ");
}

TEST(Drawing, LastChildWithFourChildrenStaysJoinedToItsParent) {
  auto ws = kwtest::setupengine(six);
  kw::usefulltree(*ws, kw::MLUSERTREE);
  Tree& t = *ws->Ctree;
  Node* V = vertex(t, 0, {up(t, 2), up(t, 3), up(t, 4), up(t, 5)});
  rootring(t, {V, up(t, 0), up(t, 1)});
  // All lengths 0: every branch 3 columns. The parent's line runs down to
  // the row of vertex 7 (after its second child) and stops there.
  EXPECT_EQ(written([&](std::FILE* fp) { kw::prtopology(*ws, fp, 0); }),
            " :-1 Alpha\n"
            " :\n"
            " :-2 B\n"
            " :\n"
            " :  :-3 Gamma\n"
            " :  :\n"
            " :  :-4 Delta\n"
            " :--7\n"
            "    :-5 Eps\n"
            "    :\n"
            "    :-6 Zeta10abcd\n"
            " ");
}

TEST(Drawing, VertexNumbersTakeThreeColumnsAndClockLengthsAreSelectable) {
  struct Case {
    int numspc;  // the vertex number is Numspc + branch number + 1
    int clock;
    std::string text;
  };
  const Case cases[] = {
      {7, 0, ":  :--4 Delta\n :--9\n :  :+++++++++++++++++++++++++++-5 Eps\n "},
      {8, 0, ":  :--4 Delta\n :-10\n :  :+++++++++++++++++++++++++++-5 Eps\n "},
      {98, 0, ":  :--4 Delta\n :100\n :  :+++++++++++++++++++++++++++-5 Eps\n "},
      {7, 1, ":  :-4 Delta\n :--9\n :  :-5 Eps\n "},
  };
  TreeA a;
  // Vertex Z (internal branch 1) with Delta 1 unit and Eps 60 units long
  // (50 or more: 30 columns of '+'); clock lengths all 0.
  setlength(a.t->ebrnchp[3], 1);
  setlength(a.t->ebrnchp[4], 60);
  for (const Case& c : cases) {
    a.ws->Numspc = c.numspc;
    kw::ivector vertical = kw::new_ivector(6), width = kw::new_ivector(6);
    for (int i = 0; i < 6; i++) width[i] = 3;
    width[0] = 1;
    vertical[0] = 1;  // drawn as a middle child of the root
    EXPECT_EQ(written([&](std::FILE* fp) {
                kw::prbranch(*a.ws, a.s1, 1, 2, 3, vertical, width, fp, c.clock, 1.0);
              }),
              c.text)
        << c.numspc;
  }
}

// A tree at the lengths of its file is drawn to the scale of its taxa's
// distances, as a tree at ML lengths is, also in a workspace that has
// evaluated nothing before (the workspaces of the other threads of a
// user-tree run): the drawing does not depend on the thread that made it.
TEST(Drawing, TreeAtGivenLengthsIsScaledAlikeInEveryWorkspace) {
  auto ws = kwtest::startfile("lungfish17.dna.phy");
  ASSERT_TRUE(ws);
  auto draw = [](kw::Workspace& w, int uselengths) {
    std::FILE* fp = kwtest::textstream(kwtest::datafile("lungfish17.trees.tre"));
    std::string picture;
    kwtest::Outcome o = kwtest::capture([&] {
      kw::readusertree(w, fp, uselengths);
      kw::usertree_lklhd(w, uselengths);
      picture = written([&](std::FILE* out) { kw::prtopology(w, out, 0); });
    });
    std::fclose(fp);
    EXPECT_FALSE(o.exited) << o.out;
    return picture;
  };
  draw(*ws, 0);
  const std::string used = draw(*ws, 1);
  kw::Workspace fresh(ws->context);
  EXPECT_EQ(draw(fresh, 1), used);
  // The longest distance scales the drawing below one column a unit.
  double most = 0.0;
  const int pairs = ws->Numspc * (ws->Numspc - 1) / 2;
  for (int k = 0; k < pairs; k++) most = std::max(most, ws->Ctree->Distanvec[k]);
  EXPECT_GT(3.0 * most, 80.0);
}

}  // namespace
