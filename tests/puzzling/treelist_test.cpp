#include "puzzling/treelist.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "puzzling/handtree.hpp"
#include "support.hpp"

namespace {

using kwtest::handtree;

// The canonical string of a hand-made tree, through the steps of a
// puzzling step's follow-up.
std::string canonical(int n, int rootleaf, const std::string& left, const std::string& right) {
  kw::PStepTree t;
  handtree(t, n, rootleaf, left, right);
  kw::ivector ctree = kw::initctree(n);
  kw::copytree(ctree, t, n);
  kw::sortctree(ctree);
  int size = n * (1 + 3);  // n < 10
  kw::cvector s = kw::sprintfctree(ctree, size);
  EXPECT_EQ(s.size(), static_cast<std::size_t>(size));
  kw::freectree(ctree);
  EXPECT_FALSE(ctree);
  return std::string(s.data());
}

kw::cvector cstring(const std::string& s) {
  kw::cvector v(s.size() + 1, "test");
  std::memcpy(v.data(), s.data(), s.size());
  return v;
}

struct Rooting {
  int rootleaf;
  const char* left;
  const char* right;
};

// Four taxa: each split seen from every root taxon and in both child orders.
TEST(CanonicalTree, FourTaxaWhateverRootAndOrder) {
  const Rooting split02[] = {{0, "2", "(1,3)"},
                             {0, "(3,1)", "2"},
                             {2, "0", "(3,1)"},
                             {1, "3", "(0,2)"},
                             {3, "(2,0)", "1"}};
  for (const Rooting& r : split02)
    EXPECT_EQ(canonical(4, r.rootleaf, r.left, r.right), "(1,((2,4),3));") << r.rootleaf << r.left;
  const Rooting split01[] = {{0, "1", "(2,3)"}, {3, "(0,1)", "2"}, {1, "(3,2)", "0"}};
  for (const Rooting& r : split01)
    EXPECT_EQ(canonical(4, r.rootleaf, r.left, r.right), "(1,(2,(3,4)));") << r.rootleaf << r.left;
}

// The unrooted tree with splits {0,1}, {2,3}, {5,6}, {4,5,6}: seen from
// taxon 0, each inner node lists the subtree with the smaller taxon first.
TEST(CanonicalTree, SevenTaxaWhateverRootAndOrder) {
  const std::string expected = "(1,(2,((3,4),(5,(6,7)))));";
  const Rooting rootings[] = {{0, "1", "((2,3),(4,(5,6)))"}, {0, "(((6,5),4),(3,2))", "1"},
                              {6, "5", "(4,((2,3),(0,1)))"}, {6, "(((1,0),(3,2)),4)", "5"},
                              {3, "2", "((0,1),(4,(5,6)))"}, {4, "(5,6)", "((1,0),(2,3))"}};
  for (const Rooting& r : rootings)
    EXPECT_EQ(canonical(7, r.rootleaf, r.left, r.right), expected) << r.rootleaf << r.left;
  // Another topology ({0,2} instead of {0,1}) gives another string.
  EXPECT_EQ(canonical(7, 0, "2", "((1,3),(4,(5,6)))"), "(1,(((2,4),(5,(6,7))),3));");
}

// What a checkpoint may hold as a tree string: the strings a step makes,
// and no text whose numbers could name no taxon or a taxon twice.
TEST(CanonicalTree, IspsteptreeTakesTheStringsOfTreesOnly) {
  EXPECT_TRUE(kw::ispsteptree(canonical(7, 0, "2", "((1,3),(4,(5,6)))"), 7));
  EXPECT_TRUE(kw::ispsteptree(canonical(4, 0, "1", "(2,3)"), 4));
  EXPECT_TRUE(kw::ispsteptree("(1,((2,11),(3,(4,5,6,7,8,9,10))));", 11));
  const char* const bad[] = {
      "(1,(2,((3,4),(5,(6,7)))))",    // no ';'
      "(1,(2,((3,4),(5,(6,8)))));",   // taxon 8 of 7
      "(0,(2,((3,4),(5,(6,7)))));",   // taxon 0
      "(1,(2,((3,4),(5,(6,6)))));",   // taxon 6 twice, 7 missing
      "(1,(2,((3,4),(5,(6)))));",     // a group of one, 7 missing
      "(1,(2,((3,4),(5,(6,7))));",    // brackets do not match
      "(1,(2,((3,4),(5,(6,7)))))));", // nor here
      "(1,(2,((3,4),(5,(6,7)))),);",  // an empty element
      "(1,(2,((3,4),(5,(6 7)))));",   // a blank
      "(1,(2,((3,4),(5,(6,7)))))(1,2);",
      "1,(2,((3,4),(5,(6,7))));",
      "(1,(2,((3,4),(5,(6,99999999999999999999)))));",
      "(1,(2,((3,4),(5,(6,7))))x);",
      "",
      ");",
  };
  for (const char* text : bad) EXPECT_FALSE(kw::ispsteptree(text, 7)) << text;
}

class TreeList : public testing::Test {
 protected:
  void TearDown() override { kw::freetreelist(list); }

  kw::treelistitem* add(const std::string& s, int weight = 1) {
    kw::cvector v = cstring(s);
    kw::treelistitem* item = kw::addtree2list(v, weight, list);
    EXPECT_FALSE(v);  // taken over or released
    return item;
  }

  kw::PStepTreeList list;
  kw::Alignment taxa;  // the taxa's names
};

TEST_F(TreeList, ThousandStepsOfOneTopology) {
  taxa = kwtest::namedalignment({"Alpha", "Beta", "Gamma", "Delta"});
  for (int s = 0; s < 1000; s++) add("(1,((2,4),3));");
  ASSERT_NE(list.psteptreelist, nullptr);
  EXPECT_EQ(list.psteptreelist->next, nullptr);
  EXPECT_EQ(list.psteptreelist->count, 1000);
  EXPECT_EQ(list.psteptreelist->id, 0);
  EXPECT_EQ(list.psteptreenum, 1);
  EXPECT_EQ(list.psteptreesum, 1000);

  std::string plain =
      kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 3); });
  EXPECT_EQ(plain, "[ 1. 1000 100.00 0 1 1000 ](Alpha,((Beta,Delta),Gamma));\n");
  std::string nexus =
      kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 4); });
  EXPECT_EQ(nexus,
            "BEGIN Trees;\n"
            "  TRANSLATE\n"
            "    [1] 1  Alpha,\n"
            "    [2] 2  Beta,\n"
            "    [3] 3  Gamma,\n"
            "    [4] 4  Delta\n"
            "  ;\n"
            "  TREE t_1 = [&W 1.00000] (1,((2,4),3));\n"
            "END; [Trees]\n");
}

// Strings X < Y < Z; Y (A, 3 steps) is met first, then Z (C, 5), then X
// (B, 5). Frequency order B, C, A: equal counts keep string order; the ids
// follow first appearance.
TEST_F(TreeList, EqualCountsKeepStringOrder) {
  taxa = kwtest::namedalignment({"a", "b", "c", "d"});
  const std::string X = "(1,((2,3),4));", Y = "(1,((2,4),3));", Z = "(1,(2,(3,4)));";
  const std::string order[] = {Y, Z, X, Z, Y, X, X, Z, Y, X, Z, X, Z};
  for (const std::string& s : order) add(s);

  std::vector<std::string> bystring;
  const kw::treelistitem* prev = nullptr;
  for (const kw::treelistitem* i = list.psteptreelist; i != nullptr; i = i->next) {
    EXPECT_EQ(i->prev, prev);
    prev = i;
    bystring.push_back(i->tree.data());
  }
  EXPECT_EQ(bystring, (std::vector<std::string>{X, Y, Z}));

  const kw::treelistitem* first = kw::sortbynum(list.psteptreelist);
  std::vector<std::string> byfreq;
  prev = nullptr;
  for (const kw::treelistitem* i = first; i != nullptr; i = i->sortnext) {
    EXPECT_EQ(i->sortprev, prev);
    prev = i;
    byfreq.push_back(i->tree.data());
  }
  EXPECT_EQ(byfreq, (std::vector<std::string>{X, Z, Y}));

  std::string plain =
      kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 3); });
  // 5/13 = 38.46 %, 3/13 = 23.08 %
  EXPECT_EQ(plain,
            "[ 1. 5 38.46 2 3 13 ](a,((b,c),d));\n"
            "[ 2. 5 38.46 1 3 13 ](a,(b,(c,d)));\n"
            "[ 3. 3 23.08 0 3 13 ](a,((b,d),c));\n");
}

// One third and two thirds, in percent and as NEXUS weights; weights other
// than 1 add up in count and sum.
TEST_F(TreeList, ThirdsAndWeights) {
  taxa = kwtest::namedalignment({"a", "b", "c", "d"});
  kw::treelistitem* z = add("(1,(2,(3,4)));", 2);
  EXPECT_EQ(add("(1,((2,4),3));"), list.psteptreelist);
  EXPECT_EQ(z->count, 2);
  EXPECT_EQ(list.psteptreesum, 3);
  std::string plain =
      kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 3); });
  EXPECT_EQ(plain,
            "[ 1. 2 66.67 0 2 3 ](a,(b,(c,d)));\n"
            "[ 2. 1 33.33 1 2 3 ](a,((b,d),c));\n");
  std::string nexus =
      kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 4); });
  EXPECT_NE(nexus.find("  TREE t_1 = [&W 0.66667] (1,(2,(3,4)));\n"
                       "  TREE t_2 = [&W 0.33333] (1,((2,4),3));\n"
                       "END; [Trees]\n"),
            std::string::npos)
      << nexus;
}

// Many strings added in scrambled order: the linked list stays sorted and
// doubly linked, one item per distinct string, the ids in order of first
// appearance; releasing the list empties it.
TEST_F(TreeList, ScrambledInsertionsKeepTheListSorted) {
  std::vector<std::string> firstseen;
  for (int k = 0; k < 300; k++) {
    int v = (k * 7919) % 211;  // repeats from k = 211 on
    std::string s = "(1,(" + std::to_string(v) + "));";
    kw::treelistitem* item = add(s);
    if (item->count == 1) firstseen.push_back(s);
    EXPECT_EQ(firstseen[item->id], s);
  }
  EXPECT_EQ(list.psteptreenum, 211);
  EXPECT_EQ(list.psteptreesum, 300);
  int items = 0;
  for (const kw::treelistitem* i = list.psteptreelist; i != nullptr; i = i->next, items++) {
    if (i->next != nullptr) {
      EXPECT_LT(std::strcmp(i->tree.data(), i->next->tree.data()), 0);
      EXPECT_EQ(i->next->prev, i);
    }
  }
  EXPECT_EQ(items, 211);
  kw::freetreelist(list);
  EXPECT_EQ(list.psteptreelist, nullptr);
  EXPECT_EQ(list.psteptreenum, 0);
  EXPECT_EQ(list.psteptreesum, 0);
  add("(1,(2,(3,4)));");
  EXPECT_EQ(list.psteptreelist->id, 0);
  EXPECT_EQ(list.psteptreelist->next, nullptr);
}

TEST_F(TreeList, EmptyListDiagnostics) {
  kwtest::Outcome o = kwtest::capture([] { EXPECT_EQ(kw::sortbynum(nullptr), nullptr); });
  EXPECT_EQ(o.err, "Grrrrrrrrr>>>> unsorted list is not allocated in sortbynum\n");
  std::string text;
  o = kwtest::capture([&] {
    text = kwtest::written([&](std::FILE* fp) { kw::fprintfsortedpstrees(fp, taxa.Identif, list, 3); });
  });
  EXPECT_EQ(text, "");
  EXPECT_EQ(o.err.find("Grrrrrrrrr>>>> usorted tree list not allocated in fprintfsortedpstrees\n"),
            0u);
}

// Only the numbers of the string are replaced, however many digits they
// have; digits inside the names stay.
TEST(FullTree, NamesWithDigits) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; i++)
    names.push_back("t" + std::to_string(i + 1) + "x" + std::to_string(i));
  const kw::Alignment taxa = kwtest::namedalignment(names);
  std::string text =
      kwtest::written([&](std::FILE* fp) { kw::fprintffullpstree(fp, taxa.Identif, "(1,((10,2),(11,12)));"); });
  EXPECT_EQ(text, "(t1x0,((t10x9,t2x1),(t11x10,t12x11)));");
  kwtest::Outcome o = kwtest::capture(
      [&] { text = kwtest::written([&](std::FILE* fp) { kw::fprintffullpstree(fp, taxa.Identif, "(0,1);"); }); });
  EXPECT_EQ(o.err, "ERROR: taxon 0 in conversion!!!\n");
  EXPECT_EQ(text, "(,t1x0);");
}

}  // namespace
