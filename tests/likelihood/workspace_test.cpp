/*
 * Checks how a workspace builds and swaps its trees. Setup leaves it holding a quartet tree. The
 * tests follow that tree's rings and its post order walk, load four of five taxa into it, and then
 * switch to trees on all taxa and back. Ring order matters because the walk and the leaf positions
 * follow from it. The last test compares the memory estimate with the sizes of the arrays in a
 * built tree.
 */
#include "likelihood/workspace.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "likelihood/mlsetup.hpp"
#include "likelihood/setup.hpp"

namespace {

// Five taxa, one more than a quartet holds, so that Numspc tells a quartet (4) from a full tree
// (5).
const std::string five =
    "5 8\n"
    "t0        ACGTACGT\n"
    "t1        ACGTACGA\n"
    "t2        ACGTAAGA\n"
    "t3        TCGAACGA\n"
    "t4        TCGAACCA\n";

TEST(Workspace, StartsWithTheWiredQuartetWalkedInPostOrder) {
  auto ws = kwtest::setupengine(five);
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->mlmode, kw::MLQUARTET);
  EXPECT_EQ(ws->Numspc, 4);
  EXPECT_EQ(ws->Numbrnch, 5);
  EXPECT_EQ(ws->Numibrnch, 1);
  kw::Tree& t = *ws->Ctree;
  kw::Node* U = t.root;
  kw::Node* L = t.ibrnchp[0];
  EXPECT_EQ(U, L->opposite);
  EXPECT_EQ(L->lowerend, 1);
  EXPECT_EQ(U->lowerend, 0);
  // Leaves 2 and 3 lie on L's side of the internal branch, hence 0, 0, 1, 1. The next check wants
  // both ends to refer to the same path row, not to two equal ones.
  EXPECT_EQ(std::vector<int>(L->paths, L->paths + 4), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(L->paths, U->paths);
  std::vector<kw::Node*> e;
  for (int i = 0; i < 4; i++) {
    e.push_back(t.ebrnchp[i]->opposite);
    EXPECT_EQ(t.ebrnchp[i]->next, nullptr);
    EXPECT_EQ(t.ebrnchp[i]->paths[i], 1);
    EXPECT_TRUE(e[i]->partials);
    EXPECT_FALSE(t.ebrnchp[i]->partials);
  }
  // Rings U, E0', E1' and L, E3', E2'.
  EXPECT_EQ(U->next, e[0]);
  EXPECT_EQ(e[0]->next, e[1]);
  EXPECT_EQ(e[1]->next, U);
  EXPECT_EQ(L->next, e[3]);
  EXPECT_EQ(e[3]->next, e[2]);
  EXPECT_EQ(e[2]->next, L);

  std::vector<kw::Node*> visited;
  std::vector<bool> external;
  kw::walktree(t, [&](kw::Node* x, bool ext) {
    visited.push_back(x);
    external.push_back(ext);
  });
  // The walk starts at root.next with e0 and e1. Coming back to U it crosses to L's ring for e3
  // and e2, and reports U after them: five visits, one for each branch.
  EXPECT_EQ(visited, (std::vector<kw::Node*>{e[0], e[1], e[3], e[2], U}));
  EXPECT_EQ(external, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(t.heights.size(), 2u);
  EXPECT_EQ(t.Brnlength.size(), 5u);
  EXPECT_EQ(t.Distanvec.size(), 6u);
  EXPECT_EQ(t.catlkl.cols(), static_cast<size_t>(kwtest::patternsof(*ws).Numptrn));
}

TEST(Workspace, MakeQuartetLoadsSequencesAndTheSixDistancesInOrder) {
  auto ws = kwtest::setupengine(five);
  kw::dmatrix& D = ws.D();
  // Distinct pairs get distinct values, so a wrong pair shows: taxa 4, 0, 3, 1 must give 40, 43,
  // 30, 41, 10, 31.
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) D[i][j] = (i == j) ? 0 : 10.0 * std::max(i, j) + std::min(i, j);
  kw::make_quartet(*ws, 4, 0, 3, 1);
  kw::Tree& t = *ws->Ctree;
  const int taxa[4] = {4, 0, 3, 1};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(t.ebrnchp[i]->sequence, kwtest::patternsof(*ws).Seqpat[taxa[i]]);
  // Pairs of leaf positions (1,0), (2,0), (2,1), (3,0), (3,1), (3,2).
  EXPECT_EQ(std::vector<double>(t.Distanvec.data(), t.Distanvec.data() + 6),
            (std::vector<double>{D[0][4], D[3][4], D[3][0], D[1][4], D[1][0], D[1][3]}));
}

TEST(Workspace, TreesAreSwitchedByKindAndReusedOtherwise) {
  auto ws = kwtest::setupengine(five);
  kw::Tree* quartet = ws->Ctree.get();
  kw::usequartet(*ws);
  // The tree's address is compared: asking for the kind already in use must keep the same object.
  EXPECT_EQ(ws->Ctree.get(), quartet);
  kw::usefulltree(*ws, kw::MLUSERTREE);
  EXPECT_EQ(ws->mlmode, kw::MLUSERTREE);
  EXPECT_EQ(ws->Numspc, 5);
  // An unrooted binary tree of n taxa has 2n - 3 branches, n - 3 of them internal: 7 and 2 for
  // five taxa.
  EXPECT_EQ(ws->Numbrnch, 7);
  EXPECT_EQ(ws->Numibrnch, 2);
  kw::Tree* user = ws->Ctree.get();
  EXPECT_EQ(user->ebrnchp.size(), 5u);
  EXPECT_EQ(user->ibrnchp.size(), 2u);
  EXPECT_EQ(user->heights.size(), 3u);
  // A full tree comes without a topology; root stays null until its rings are wired.
  EXPECT_EQ(user->root, nullptr);
  kw::usefulltree(*ws, kw::MLUSERTREE);
  EXPECT_EQ(ws->Ctree.get(), user);
  kw::usefulltree(*ws, kw::MLNJTREE);
  EXPECT_EQ(ws->mlmode, kw::MLNJTREE);
  kw::usequartet(*ws);
  EXPECT_EQ(ws->mlmode, kw::MLQUARTET);
  EXPECT_EQ(ws->Numspc, 4);
}

TEST(Workspace, AFullTreeOnFourTaxaHasOneInternalBranch) {
  auto ws = kwtest::setupengine(five);
  auto t = kw::new_tree(4, ws->ctx());
  EXPECT_EQ(t->ibrnchp.size(), 1u);
  EXPECT_EQ(t->heights.size(), 2u);
  EXPECT_TRUE(t->ibrnchp[0]->partials);
  EXPECT_TRUE(t->ibrnchp[0]->opposite->partials);
  EXPECT_EQ(t->ibrnchp[0]->paths, t->ibrnchp[0]->opposite->paths);
}

}  // namespace

// The memory estimate of a tree counts what a tree on all taxa allocates:
// above all the partials of every branch end.
TEST(Memory, TreeBytesCountWhatATreeAllocates) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", 2.0, kwtest::RateModel{0.5, 4, 0.0});
  kw::usefulltree(*ws, kw::MLUSERTREE);
  const kw::Tree& t = *ws->Ctree;
  // Counts the array elements alone, not the node objects or the small vectors. The estimate may
  // therefore lie above this sum, by a twentieth at most, but not below it.
  std::uint64_t counted = t.catlkl.rows() * t.catlkl.cols() * sizeof(double) +
                          t.pathstore.rows() * t.pathstore.cols() * sizeof(int);
  for (const kw::Node& x : t.nodes)
    counted += x.partials.planes() * x.partials.rows() * x.partials.cols() * sizeof(double) +
               x.scale.size() * sizeof(int) + x.tipmatrix.size() * sizeof(double);
  const std::uint64_t estimate = kw::treebytes(ws->Numspc, ws->ctx());
  EXPECT_GE(estimate, counted);
  EXPECT_LE(estimate, counted + counted / 20);
}
