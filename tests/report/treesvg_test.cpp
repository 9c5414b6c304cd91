// Tree pictures: reading the tree file's text, turning a tree round to hang
// from the outgroup with every branch keeping its length and label, and
// SVG that is well-formed XML with every name and label once.
#include "report/treesvg.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "xmlcheck.hpp"

namespace {

using kw::DrawnTree;

// The leaves below node v.
std::set<std::string> below(const DrawnTree& t, int v) {
  const DrawnTree::Node& n = t.nodes[static_cast<std::size_t>(v)];
  if (n.children.empty()) return {n.name};
  std::set<std::string> s;
  for (int c : n.children) {
    const std::set<std::string> b = below(t, c);
    s.insert(b.begin(), b.end());
  }
  return s;
}

// Every branch as the split it makes (the side without the first leaf
// name in sorted order), with its length and label.
std::map<std::set<std::string>, std::pair<double, std::string>> branches(const DrawnTree& t) {
  const std::set<std::string> all = below(t, t.root);
  std::map<std::set<std::string>, std::pair<double, std::string>> m;
  std::vector<int> stack = {t.root};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    const DrawnTree::Node& n = t.nodes[static_cast<std::size_t>(v)];
    for (int c : n.children) stack.push_back(c);
    if (v == t.root) continue;
    std::set<std::string> side = below(t, v);
    if (side.count(*all.begin())) {
      std::set<std::string> other;
      for (const std::string& x : all)
        if (!side.count(x)) other.insert(x);
      side = other;
    }
    m[side] = {n.length, n.label};
  }
  return m;
}

TEST(TreeSvg, ReadsTreesWithTheirLogLikelihoodsLengthsAndLabels) {
  const std::vector<DrawnTree> trees = kw::readdrawntrees(
      "[ lh=-123.456789 ](A:0.1,(B:0.2,'C d''e':0.3)87:0.4,D:0.5);\n"
      "[ lh=-7.5 ]((A:1,B:2)60:3,(C:4,D:5):6);\n(A,B,(C,D)99);\n");
  ASSERT_EQ(trees.size(), 3u);
  EXPECT_TRUE(trees[0].haslnl);
  EXPECT_EQ(trees[0].lnl, -123.456789);
  EXPECT_EQ(trees[1].lnl, -7.5);
  EXPECT_FALSE(trees[2].haslnl);
  const DrawnTree& t = trees[0];
  ASSERT_EQ(t.nodes[0].children.size(), 3u);
  const DrawnTree::Node& inner = t.nodes[static_cast<std::size_t>(t.nodes[0].children[1])];
  EXPECT_EQ(inner.label, "87");
  EXPECT_EQ(inner.length, 0.4);
  EXPECT_EQ(t.nodes[static_cast<std::size_t>(inner.children[1])].name, "C d'e");
  EXPECT_FALSE(trees[2].nodes[1].haslength);
  // Text that is no tree ends the list.
  EXPECT_EQ(kw::readdrawntrees("(A,B,(C,D);\n(A,B,C);").size(), 0u);
  EXPECT_EQ(kw::readdrawntrees("(A,B,C);\n(A,B,:1);").size(), 1u);
}

// Hung from any leaf's vertex, an unrooted tree keeps every branch with its
// length and label, and the leaf comes first; a rooted tree loses its root,
// whose two branches become one.
TEST(TreeSvg, RootingAtALeafKeepsEveryBranch) {
  const std::vector<std::string> unrooted = {
      "(A:0.1,(B:0.2,C:0.3)87:0.4,D:0.5);",
      "(A:1,((B:2,(C:3,D:4)70:5)80:6,E:7)90:8,(F:9,G:10)60:11);",
      "(A:1,B:2,C:3);",
  };
  for (const std::string& text : unrooted) {
    const DrawnTree before = kw::readdrawntrees(text)[0];
    for (const DrawnTree::Node& leaf : before.nodes) {
      if (!leaf.children.empty()) continue;
      SCOPED_TRACE(text + " at " + leaf.name);
      DrawnTree t = before;
      ASSERT_TRUE(kw::rootatleaf(t, leaf.name));
      EXPECT_EQ(branches(t), branches(before));
      const DrawnTree::Node& root = t.nodes[static_cast<std::size_t>(t.root)];
      EXPECT_EQ(root.parent, -1);
      EXPECT_EQ(t.nodes[static_cast<std::size_t>(root.children.front())].name, leaf.name);
      EXPECT_EQ(below(t, t.root), below(before, before.root));
    }
  }
  DrawnTree rooted = kw::readdrawntrees("((A:1,B:2)60:3,(C:4,D:5)60:6);")[0];
  ASSERT_TRUE(kw::rootatleaf(rooted, "C"));
  const auto b = branches(rooted);
  EXPECT_EQ(b.size(), 5u);  // 4 leaves, one inner branch of length 3 + 6
  EXPECT_EQ(b.at({"C", "D"}), std::make_pair(9.0, std::string("60")));
  EXPECT_FALSE(kw::rootatleaf(rooted, "X"));
}

TEST(TreeSvg, PicturesAreXmlWithEveryNameAndLabelOnce) {
  const std::string text =
      "[ lh=-10.25 ](A&B:0.1,(<B>:0.2,'C \"d'' e':0.3)87:0.4,D:0.5);\n"
      "[ lh=-11.5 ]((A&B:1,<B>:2)60:3,('C \"d'' e':4,D:5):6);\n"
      "(A&B,<B>,('C \"d'' e',D)99);\n";
  std::vector<DrawnTree> trees = kw::readdrawntrees(text);
  ASSERT_EQ(trees.size(), 3u);
  const std::string svg = kwtest::written(
      [&](std::FILE* fp) { kw::writetreesvg(fp, trees, {"First & <one>", "Second", "Third"}); });
  std::string error;
  const std::vector<std::string> texts = kwtest::xmltexts(svg, error);
  EXPECT_EQ(error, "") << svg;
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "), std::string::npos);
  std::map<std::string, int> seen;
  for (const std::string& t : texts) seen[t]++;
  // Three pictures, each name once in each; the labels 87, 60 and 99; the
  // captions with the log-likelihoods.
  for (const char* name : {"A&amp;B", "&lt;B&gt;", "C &quot;d&apos; e", "D"})
    EXPECT_EQ(seen[name], 3) << name;
  for (const char* label : {"87", "60", "99"}) EXPECT_EQ(seen[label], 1) << label;
  EXPECT_EQ(seen["First &amp; &lt;one&gt;"], 1);
  EXPECT_EQ(seen["log L = -10.25"], 1);
  EXPECT_EQ(seen["log L = -11.50"], 1);
  EXPECT_EQ(seen["log L not computed; no branch lengths, every branch drawn alike"], 1);
  // A scale bar under the trees with lengths only.
  int bars = 0;
  for (const auto& [t, n] : seen)
    if (t.ends_with(" substitutions per site")) bars += n;
  EXPECT_EQ(bars, 2);
  EXPECT_EQ(kw::xmlescaped("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // The check itself finds what is not XML.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  for (const char* bad : {"<svg><g></svg>", "<svg><text>a & b</text></svg>", "<svg a=1></svg>",
                          "<svg></svg><svg></svg>", "<g></g>", "<svg><text>a<b</text></svg>"}) {
    std::string e;
    kwtest::xmltexts(head + bad, e);
    EXPECT_NE(e, "") << bad;
  }
}

}  // namespace
