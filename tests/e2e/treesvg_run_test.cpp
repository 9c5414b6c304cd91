// The tree pictures of whole runs: one per tree of the tree file, in its
// order, as well-formed XML with every taxon name once per picture and
// every support value of the tree; -notreesvg writes none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "xmlcheck.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;

const std::string data = KW_TESTDATA;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The taxon names of a PHYLIP file (first word of each sequence line).
std::vector<std::string> taxa(const std::string& file, int n) {
  std::vector<std::string> names;
  std::istringstream in(readfile(file));
  std::string line;
  std::getline(in, line);
  for (int i = 0; i < n && std::getline(in, line); i++)
    names.push_back(line.substr(0, line.find(' ')));
  return names;
}

TEST(TreePictures, TheQuartetPuzzlingTreeWithItsSupportValues) {
  TempDir dir;
  std::filesystem::copy_file(data + "/lungfish17.dna.phy", dir.file("lf.phy"));
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=3", "lf.phy"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "       Tree pictures (SVG):        lf.phy.tree.svg\n"));
  const std::string tree = readfile(dir.file("lf.phy.tree"));
  const std::string svg = readfile(dir.file("lf.phy.tree.svg"));
  std::string error;
  const std::vector<std::string> texts = kwtest::xmltexts(svg, error);
  ASSERT_EQ(error, "");
  std::map<std::string, int> seen;
  for (const std::string& t : texts) seen[t]++;
  for (const std::string& name : taxa(dir.file("lf.phy"), 17)) EXPECT_EQ(seen[name], 1) << name;
  // The support values of the tree file, as many times as it has them.
  std::map<std::string, int> support;
  const std::regex label("\\)([0-9]+):");
  for (auto m = std::sregex_iterator(tree.begin(), tree.end(), label); m != std::sregex_iterator();
       ++m)
    support[(*m)[1]]++;
  ASSERT_EQ(std::accumulate(support.begin(), support.end(), 0,
                            [](int a, const auto& kv) { return a + kv.second; }),
            14);  // a resolved tree of 17 taxa
  for (const auto& [value, count] : support) EXPECT_EQ(seen[value], count) << value;
  // The caption: what the tree is and its log-likelihood as the tree file
  // gives it.
  EXPECT_EQ(seen["Quartet puzzling tree, drawn rooted at the outgroup LngfishAu"], 1);
  const double lh = std::stod(tree.substr(tree.find("lh=") + 3));
  char caption[64];
  std::snprintf(caption, sizeof caption, "log L = %.2f", lh);
  EXPECT_EQ(seen[caption], 1) << caption;
}

TEST(TreePictures, EveryUserTreeAndItsClockTreeInFileOrder) {
  TempDir dir;
  std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("b.phy"));
  dir.write("b.tre",
            "(((Human,Chimpanzee),Gorilla),Orangutan,Gibbon);\n"
            "(((Human,Gorilla),Chimpanzee),Orangutan,Gibbon);\n");
  dir.write("params", "z\ny\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=4", "b.phy", "b.tre"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string svg = readfile(dir.file("b.tre.tree.svg"));
  std::string error;
  const std::vector<std::string> texts = kwtest::xmltexts(svg, error);
  ASSERT_EQ(error, "");
  std::vector<std::string> titles;
  for (const std::string& t : texts)
    if (t.starts_with("User tree ")) titles.push_back(t);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "User tree 1, drawn rooted at the outgroup Human",
                        "User tree 1 with clock, drawn from its root",
                        "User tree 2, drawn rooted at the outgroup Human",
                        "User tree 2 with clock, drawn from its root"}));
  std::map<std::string, int> seen;
  for (const std::string& t : texts) seen[t]++;
  for (const std::string& name : taxa(dir.file("b.phy"), 5)) EXPECT_EQ(seen[name], 4) << name;

  kwtest::RunResult off =
      runprogram(dir, {"-param=params", "-randseed=4", "-notreesvg", "-prefix=off", "b.phy", "b.tre"});
  ASSERT_EQ(off.status, 0) << off.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("off.tree")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("off.tree.svg")));
  EXPECT_FALSE(contains(off.out, "Tree pictures"));
}

}  // namespace
