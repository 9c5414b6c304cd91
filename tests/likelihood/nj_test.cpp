#include "likelihood/nj.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treeout.hpp"

namespace {

using kwtest::datafile;

// The NJ tree of the current Distanmat, written unrooted.
std::string njtext(kw::Workspace& ws) {
  kw::njtree(ws);
  return kwtest::written([&](std::FILE* fp) { kw::fputphylogeny(ws, fp, 0, 0); });
}

// An alignment of n taxa t0 .. t(n-1); only its size matters here.
std::string taxa(int n) {
  std::string text = std::to_string(n) + " 4\n";
  const char* rows[] = {"ACGT", "ACGA", "ACCA", "TCGA", "TCGT", "GCGT"};
  for (int i = 0; i < n; i++) text += "t" + std::to_string(i) + "        " + rows[i] + "\n";
  return text;
}

// Sets D from its upper triangle, row by row.
void setdistances(kw::dmatrix& D, int n, const std::vector<double>& upper) {
  size_t k = 0;
  for (int i = 0; i < n; i++) {
    D[i][i] = 0;
    for (int j = i + 1; j < n; j++) D[i][j] = D[j][i] = upper[k++];
  }
}

TEST(NeighborJoining, SmallMatricesGiveTheTreesWorkedOutByHand) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> upper;  // D01 D02 .. D0n, D12 ..
    const char* text;
  };
  const Case cases[] = {
      // Additive on ((0,2),(1,3)) with leaves 2, 3, 4, 5 and inner branch 6:
      // the cherry (0,2) comes first and every length is reproduced.
      {"additive", 4, {11, 6, 13, 13, 8, 15},
       "((t0:0.02000,t2:0.04000):0.06000,t1:0.03000,t3:0.05000);\n"},
      // All pairs equal: every round is a tie, the first pair is joined.
      {"ties", 5, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
       "(((t0:0.05000,t1:0.05000):0.00000,t2:0.05000):0.00000,t3:0.05000,t4:0.05000);\n"},
      // D23 breaks the triangle inequality: negative lengths stay negative.
      {"negative", 4, {2, 10, 10, 10, 10, 30},
       "((t0:-0.02000,t2:0.12000):0.03000,t1:-0.02000,t3:0.12000);\n"},
      // Every v is -1 or less (as after reductions of strongly non-additive
      // distances); the largest, -2, is first reached by (0,2).
      {"no v above -1", 4, {-1, -5, -1, -1, -5, -1},
       "((t0:-0.02500,t2:-0.02500):0.04000,t1:-0.02500,t3:-0.02500);\n"},
      // Three taxa: no join, the central vertex alone.
      {"three taxa", 3, {30, 50, 60}, "(t0:0.10000,t1:0.20000,t2:0.40000);\n"},
  };
  for (const Case& c : cases) {
    auto ws = kwtest::setupengine(taxa(c.n));
    setdistances(ws.D(), c.n, c.upper);
    EXPECT_EQ(njtext(*ws), c.text) << c.what;
  }
}

TEST(NeighborJoining, SecondCallReusesTheRecordAndWritesTheSameText) {
  auto ws = kwtest::setupengine(taxa(6));
  const std::vector<double> upper = {5, 9, 9, 8, 7, 10, 10, 9, 8, 8, 7, 6, 9, 8, 3};
  setdistances(ws.D(), 6, upper);
  EXPECT_EQ(ws->mlmode, kw::MLQUARTET);
  const std::string first = njtext(*ws);
  kw::Tree* record = ws->Ctree.get();
  EXPECT_EQ(ws->mlmode, kw::MLNJTREE);
  EXPECT_EQ(ws->Numspc, 6);
  EXPECT_EQ(ws->Numbrnch, 9);
  EXPECT_EQ(ws->Numibrnch, 3);
  EXPECT_EQ(njtext(*ws), first);
  EXPECT_EQ(ws->Ctree.get(), record);
  // Another matrix in between rewires every link and length that is used.
  setdistances(ws.D(), 6, std::vector<double>(15, 10.0));
  EXPECT_NE(njtext(*ws), first);
  setdistances(ws.D(), 6, upper);
  EXPECT_EQ(njtext(*ws), first);
  EXPECT_EQ(ws->Ctree.get(), record);
  EXPECT_EQ(ws->mlmode, kw::MLNJTREE);
}

// The current tree as the walk sees it: per visit the taxon of a leaf or
// the number of an internal branch with its taxa, and the root's.
std::vector<std::string> walked(kw::Workspace& ws) {
  std::vector<std::string> seen;
  kw::walktree(*ws.Ctree, [&](kw::Node* x, bool external) {
    std::string s = (external ? "leaf " : "branch ") + std::to_string(x->number) + ":";
    for (int i = 0; i < ws.Numspc; i++) s += static_cast<char>('0' + x->paths[i]);
    seen.push_back(s);
  });
  for (int j = 0; j < ws.Numibrnch; j++)
    seen.push_back("ibrnchp " + std::to_string(j) + " = " +
                   std::to_string(ws.Ctree->ibrnchp[j]->opposite->number));
  return seen;
}

// The NJ tree is the current tree as the reader would have made it from the
// tree's text: the same rings in the same order from the same root, and the
// internal branches numbered, with their taxa, as the reader numbers them.
TEST(NeighborJoining, TheTreeIsWiredAsTheReaderWiresItsText) {
  for (const char* file : {"lungfish17.dna.phy", "hivrt8.codon.phy", "nucleic54.dna.phy"}) {
    SCOPED_TRACE(file);
    auto ws = kwtest::setupengine(datafile(file));
    kw::computedistan(*ws, ws.D(), 0);
    const std::string text = njtext(*ws);
    ASSERT_EQ(ws->mlmode, kw::MLNJTREE);
    const std::vector<std::string> direct = walked(*ws);

    kw::Workspace reader(ws->context);
    std::FILE* fp = kwtest::textstream(text);
    kwtest::capture([&] { kw::readusertree(reader, fp, 0); });
    std::fclose(fp);
    EXPECT_EQ(walked(reader), direct);
    EXPECT_EQ(reader.Numibrnch, ws->Numibrnch);
    EXPECT_EQ(reader.Numbrnch, ws->Numbrnch);
  }
}

// Minimal Newick reading for the comparison: every branch as the set of
// taxa on its side without `outgroup`, with its length.
using Splits = std::map<std::set<std::string>, double>;

struct NewickSplits {
  std::string s;
  size_t pos = 0;
  std::vector<std::pair<std::set<std::string>, double>> branches;

  std::set<std::string> subtree() {
    std::set<std::string> below;
    if (s[pos] == '(') {
      do {
        pos++;
        std::set<std::string> child = subtree();
        below.insert(child.begin(), child.end());
      } while (s[pos] == ',');
      EXPECT_EQ(s[pos], ')');
      pos++;
    } else {
      size_t end = s.find_first_of(":,);", pos);
      below.insert(s.substr(pos, end - pos));
      pos = end;
    }
    if (s[pos] == ':') {
      size_t end = s.find_first_of(",);", pos);
      branches.push_back({below, std::stod(s.substr(pos + 1, end - pos - 1))});
      pos = end;
    }
    return below;
  }

  Splits read(const std::string& text, const std::string& outgroup) {
    s = text;
    std::set<std::string> all = subtree();
    Splits splits;
    for (auto& [side, length] : branches) {
      std::set<std::string> key = side;
      if (side.count(outgroup)) {
        key.clear();
        std::set_difference(all.begin(), all.end(), side.begin(), side.end(),
                            std::inserter(key, key.begin()));
      }
      EXPECT_EQ(splits.count(key), 0u) << "split twice";
      splits[key] = length;
    }
    return splits;
  }
};

TEST(NeighborJoining, ReferenceTreeOfSeventeenTaxa) {
  auto ws = kwtest::setupengine(datafile("lungfish17.dna.phy"));
  ASSERT_TRUE(ws);
  // The reference matrix, in substitutions per site; the program's unit is
  // 0.01 of that.
  std::istringstream dist(datafile("dist/lungfish17_hky.dist"));
  int n = 0;
  dist >> n;
  ASSERT_EQ(n, ws.A().Maxspc);
  for (int i = 0; i < n; i++) {
    std::string name;
    dist >> name;
    std::string id(ws.A().Identif[i], 10);
    ASSERT_EQ(name, id.substr(0, id.find(' ')));
    for (int j = 0; j < n; j++) {
      double d;
      dist >> d;
      ws.D()[i][j] = 100.0 * d;
    }
  }
  const std::string text = njtext(*ws);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  Splits ours = NewickSplits().read(text, "LngfishAu");
  EXPECT_EQ(ours.size(), 31u);

  // Every branch of the reference table (the side without LngfishAu).
  std::istringstream table(datafile("lungfish17_hky.splits.tsv"));
  std::string line;
  std::getline(table, line);  // header
  int rows = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string kind, side, length;
    std::getline(fields, kind, '\t');
    std::getline(fields, side, '\t');
    std::getline(fields, length, '\t');
    std::set<std::string> key;
    std::istringstream names(side);
    for (std::string name; std::getline(names, name, ',');) key.insert(name);
    ASSERT_EQ(ours.count(key), 1u) << side;
    EXPECT_NEAR(ours[key], std::stod(length), 1e-5) << side;
    rows++;
  }
  EXPECT_EQ(rows, 30);
  // LngfishAu's own branch, from the reference tree.
  Splits reference = NewickSplits().read(datafile("lungfish17_hky.nj.tre"), "LngfishAu");
  std::set<std::string> others;
  for (int i = 1; i < n; i++) {
    std::string id(ws.A().Identif[i], 10);
    others.insert(id.substr(0, id.find(' ')));
  }
  ASSERT_EQ(reference.count(others), 1u);
  ASSERT_EQ(ours.count(others), 1u);
  EXPECT_NEAR(ours[others], reference[others], 1e-5);
}

}  // namespace
