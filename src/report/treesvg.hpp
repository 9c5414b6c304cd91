// Pictures of the trees of the output tree file: one rectangular phylogram
// per tree, in file order, in one SVG 1.1 file beside the tree file. Trees
// without clock are rooted at the display outgroup, clock trees at their
// root; taxon names at the tips, the labels of inner branches (support
// values) at their nodes, a scale bar, and the tree's log-likelihood in
// the caption.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/arrays.hpp"
#include "base/settings.hpp"

namespace kw {

// A tree read from Newick text: every node but the root hangs from its
// parent by a branch of its length and label.
struct DrawnTree {
  struct Node {
    std::string name;   // taxon name (leaves)
    std::string label;  // label of the branch above the node (support value)
    double length = 0.0;
    bool haslength = false;
    int parent = -1;
    std::vector<int> children;
  };
  std::vector<Node> nodes;
  int root = 0;
  double lnl = 0.0;  // from a "[ lh=... ]" comment before the tree
  bool haslnl = false;
};

// The trees of a tree file's text, in order; a tree that cannot be read
// ends the list. Comments other than the log-likelihood are skipped; names
// may be quoted ('...' with '' for a quote).
std::vector<DrawnTree> readdrawntrees(const std::string& text);

// Hangs the tree from the vertex next to the leaf called name, that leaf
// first; branch lengths and labels stay with their branches. False (and
// the tree unchanged) when no leaf has that name.
bool rootatleaf(DrawnTree& tree, const std::string& name);

// Writes the pictures of the trees, each under its title, as one SVG file.
void writetreesvg(std::FILE* fp, const std::vector<DrawnTree>& trees,
                  const std::vector<std::string>& titles);

// Text with &, <, >, " and ' written as XML entities.
std::string xmlescaped(const std::string& text);

// For the run: reads the output tree file and writes the pictures of its
// trees to the tree picture file, titled by what each tree is (the run's
// analysis and clock setting), the trees without clock rooted at the
// outgroup (named as Identif, the alignment's names, names it).
// The settings s say what the trees are, names holds the files' names.
void writetreepictures(const Settings& s, FileNames& names, const cmatrix& Identif);

}  // namespace kw
