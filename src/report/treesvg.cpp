#include "report/treesvg.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "align/phylip.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

// The reader of one tree file's text.
class Reader {
 public:
  explicit Reader(const std::string& text) : t_(text) {}

  // Skips blanks and comments; a "[ lh=... ]" comment sets the pending
  // log-likelihood.
  void skip() {
    while (p_ < t_.size()) {
      if (std::isspace(static_cast<unsigned char>(t_[p_]))) {
        p_++;
      } else if (t_[p_] == '[') {
        const std::size_t end = t_.find(']', p_);
        const std::string comment = t_.substr(p_ + 1, end == std::string::npos ? end : end - p_ - 1);
        const std::size_t lh = comment.find("lh=");
        if (lh != std::string::npos) {
          char* stop = nullptr;
          const double v = std::strtod(comment.c_str() + lh + 3, &stop);
          if (stop != comment.c_str() + lh + 3) {
            lnl_ = v;
            haslnl_ = true;
          }
        }
        p_ = end == std::string::npos ? t_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  bool atend() {
    skip();
    return p_ >= t_.size();
  }

  // The next tree, or false when the text holds none that can be read.
  bool tree(DrawnTree& out) {
    out = DrawnTree{};
    skip();
    if (p_ >= t_.size()) return false;
    out.haslnl = haslnl_;
    out.lnl = lnl_;
    haslnl_ = false;
    if (!node(out, -1)) return false;
    skip();
    if (p_ >= t_.size() || t_[p_] != ';') return false;
    p_++;
    return true;
  }

 private:
  // A name: quoted with '...' ('' for a quote), or up to the next special
  // character.
  std::string name() {
    std::string n;
    if (p_ < t_.size() && t_[p_] == '\'') {
      for (p_++; p_ < t_.size(); p_++) {
        if (t_[p_] == '\'') {
          if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
            n += '\'';
            p_++;
          } else {
            p_++;
            break;
          }
        } else {
          n += t_[p_];
        }
      }
      return n;
    }
    while (p_ < t_.size() && std::string("()[]:;,").find(t_[p_]) == std::string::npos &&
           !std::isspace(static_cast<unsigned char>(t_[p_])))
      n += t_[p_++];
    return n;
  }

  bool node(DrawnTree& tree, int parent) {
    const int me = static_cast<int>(tree.nodes.size());
    tree.nodes.emplace_back();
    tree.nodes[static_cast<std::size_t>(me)].parent = parent;
    if (parent >= 0) tree.nodes[static_cast<std::size_t>(parent)].children.push_back(me);
    skip();
    if (p_ < t_.size() && t_[p_] == '(') {
      p_++;
      for (;;) {
        if (!node(tree, me)) return false;
        skip();
        if (p_ < t_.size() && t_[p_] == ',') {
          p_++;
          continue;
        }
        if (p_ < t_.size() && t_[p_] == ')') {
          p_++;
          break;
        }
        return false;
      }
      skip();
      tree.nodes[static_cast<std::size_t>(me)].label = name();
    } else {
      const std::string n = name();
      if (n.empty()) return false;
      tree.nodes[static_cast<std::size_t>(me)].name = n;
    }
    skip();
    if (p_ < t_.size() && t_[p_] == ':') {
      p_++;
      skip();
      char* stop = nullptr;
      const double v = std::strtod(t_.c_str() + p_, &stop);
      if (stop == t_.c_str() + p_) return false;
      p_ = static_cast<std::size_t>(stop - t_.c_str());
      tree.nodes[static_cast<std::size_t>(me)].length = v;
      tree.nodes[static_cast<std::size_t>(me)].haslength = true;
    }
    return true;
  }

  const std::string& t_;
  std::size_t p_ = 0;
  double lnl_ = 0.0;
  bool haslnl_ = false;
};

// Sizes of the drawing, in pixels.
constexpr double rowheight = 18.0;  // between two tips
constexpr double treewidth = 600.0;  // the deepest tip from the root
constexpr double margin = 20.0;
constexpr double captionheight = 48.0;
constexpr double scaleheight = 40.0;
constexpr double charwidth = 7.2;  // of a name in the 12-pixel font, about
constexpr double labelcharwidth = 6.0;  // of a label in the 10-pixel font, about

struct Layout {
  std::vector<double> x, y;  // depth from the root (lengths), row
  std::vector<int> order;    // nodes in preorder
  double depth = 0.0;
  int tips = 0;
  bool lengths = false;  // false: no length in the tree, every branch drawn as 1
  std::size_t longestname = 0;
};

Layout layout(const DrawnTree& tree) {
  Layout l;
  const std::size_t n = tree.nodes.size();
  l.x.assign(n, 0.0);
  l.y.assign(n, 0.0);
  for (std::size_t v = 0; v < n; v++)
    if (static_cast<int>(v) != tree.root && tree.nodes[v].haslength) l.lengths = true;
  // Preorder without recursion: depths on the way down.
  std::vector<int> stack = {tree.root};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    l.order.push_back(v);
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(v)];
    for (auto c = node.children.rbegin(); c != node.children.rend(); ++c) {
      const DrawnTree::Node& child = tree.nodes[static_cast<std::size_t>(*c)];
      const double len = l.lengths ? std::max(child.length, 0.0) : 1.0;
      l.x[static_cast<std::size_t>(*c)] = l.x[static_cast<std::size_t>(v)] + len;
      stack.push_back(*c);
    }
  }
  // Rows: tips in preorder, inner nodes midway between their first and
  // last child (in reverse preorder every child comes before its parent).
  for (int v : l.order) {
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(v)];
    if (node.children.empty()) {
      l.y[static_cast<std::size_t>(v)] = l.tips++;
      l.longestname = std::max(l.longestname, node.name.size());
    }
    l.depth = std::max(l.depth, l.x[static_cast<std::size_t>(v)]);
  }
  for (auto v = l.order.rbegin(); v != l.order.rend(); ++v) {
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(*v)];
    if (!node.children.empty())
      l.y[static_cast<std::size_t>(*v)] =
          0.5 * (l.y[static_cast<std::size_t>(node.children.front())] +
                 l.y[static_cast<std::size_t>(node.children.back())]);
  }
  return l;
}

// The length of the scale bar: 1, 2 or 5 times a power of ten, at most a
// quarter of the depth.
double scalebar(double depth) {
  const double quarter = depth / 4.0;
  const double ten = std::pow(10.0, std::floor(std::log10(quarter)));
  for (double m : {5.0, 2.0, 1.0})
    if (m * ten <= quarter) return m * ten;
  return ten;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// One picture, its top at offset; returns its height.
double picture(std::ostringstream& out, const DrawnTree& tree, const std::string& title,
               double offset) {
  const Layout l = layout(tree);
  const double scale = l.depth > 0.0 ? treewidth / l.depth : 0.0;
  auto X = [&](int v) { return margin + scale * l.x[static_cast<std::size_t>(v)]; };
  auto Y = [&](int v) {
    return captionheight + rowheight * (0.5 + l.y[static_cast<std::size_t>(v)]);
  };
  const double height = captionheight + rowheight * l.tips + (l.lengths ? scaleheight : 12.0);
  out << "<g transform=\"translate(0," << number(offset) << ")\">\n";
  out << "<text x=\"" << margin << "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">"
      << xmlescaped(title) << "</text>\n";
  std::string second = tree.haslnl ? "log L = " + [&] {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.2f", tree.lnl);
    return std::string(buf);
  }() : std::string("log L not computed");
  if (!l.lengths) second += "; no branch lengths, every branch drawn alike";
  out << "<text x=\"" << margin << "\" y=\"36\" font-size=\"12\">" << xmlescaped(second)
      << "</text>\n";
  // Branches: a horizontal line to every node but the root, a vertical
  // line over the children of every inner node.
  out << "<g stroke=\"black\" stroke-width=\"1.5\" stroke-linecap=\"square\" fill=\"none\">\n";
  for (int v : l.order) {
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(v)];
    if (v != tree.root)
      out << "<line x1=\"" << number(X(node.parent)) << "\" y1=\"" << number(Y(v)) << "\" x2=\""
          << number(X(v)) << "\" y2=\"" << number(Y(v)) << "\"/>\n";
    if (node.children.size() > 1)
      out << "<line x1=\"" << number(X(v)) << "\" y1=\"" << number(Y(node.children.front()))
          << "\" x2=\"" << number(X(v)) << "\" y2=\"" << number(Y(node.children.back()))
          << "\"/>\n";
  }
  out << "</g>\n";
  // Names at the tips, labels of inner branches just above the branch,
  // left of the node.
  out << "<g font-size=\"12\">\n";
  for (int v : l.order) {
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(v)];
    if (node.children.empty())
      out << "<text x=\"" << number(X(v) + 5) << "\" y=\"" << number(Y(v) + 4) << "\">"
          << xmlescaped(node.name) << "</text>\n";
  }
  out << "</g>\n<g font-size=\"10\" text-anchor=\"end\">\n";
  for (int v : l.order) {
    const DrawnTree::Node& node = tree.nodes[static_cast<std::size_t>(v)];
    if (node.children.empty() || v == tree.root || node.label.empty()) continue;
    // On a white ground, so that the lines of short branches behind it do
    // not cross it.
    const double w = labelcharwidth * node.label.size() + 2;
    out << "<rect x=\"" << number(X(v) - 4 - w) << "\" y=\"" << number(Y(v) - 13)
        << "\" width=\"" << number(w + 1) << "\" height=\"10.5\" fill=\"white\" "
        << "fill-opacity=\"0.85\"/>\n";
    out << "<text x=\"" << number(X(v) - 3) << "\" y=\"" << number(Y(v) - 4)
        << "\" fill=\"#1f5fa8\">" << xmlescaped(node.label) << "</text>\n";
  }
  out << "</g>\n";
  if (l.lengths && l.depth > 0.0) {
    const double bar = scalebar(l.depth);
    const double y = captionheight + rowheight * l.tips + 16;
    char text[40];
    std::snprintf(text, sizeof text, "%g", bar);
    out << "<line x1=\"" << margin << "\" y1=\"" << number(y) << "\" x2=\""
        << number(margin + bar * scale) << "\" y2=\"" << number(y)
        << "\" stroke=\"black\" stroke-width=\"1.5\"/>\n";
    out << "<text x=\"" << number(margin + bar * scale + 6) << "\" y=\"" << number(y + 4)
        << "\" font-size=\"11\">" << text << " substitutions per site</text>\n";
  }
  out << "</g>\n";
  return height;
}

}  // namespace

std::vector<DrawnTree> readdrawntrees(const std::string& text) {
  std::vector<DrawnTree> trees;
  Reader r(text);
  DrawnTree t;
  while (!r.atend() && r.tree(t)) trees.push_back(std::move(t));
  return trees;
}

bool rootatleaf(DrawnTree& tree, const std::string& name) {
  int leaf = -1;
  for (std::size_t v = 0; v < tree.nodes.size(); v++)
    if (tree.nodes[v].children.empty() && tree.nodes[v].name == name && leaf < 0)
      leaf = static_cast<int>(v);
  if (leaf < 0 || tree.nodes[static_cast<std::size_t>(leaf)].parent < 0) return false;
  auto N = [&](int v) -> DrawnTree::Node& { return tree.nodes[static_cast<std::size_t>(v)]; };
  const int top = N(leaf).parent;
  // The path from the new root up to the old one; each branch of it turns
  // round, from the top down, its length and label moving to the node that
  // is now below it.
  std::vector<int> path = {top};
  while (N(path.back()).parent >= 0) path.push_back(N(path.back()).parent);
  for (std::size_t i = path.size() - 1; i > 0; i--) {
    const int above = path[i], below = path[i - 1];
    auto& kids = N(above).children;
    kids.erase(std::find(kids.begin(), kids.end(), below));
    N(below).children.push_back(above);
    N(above).parent = below;
    N(above).length = N(below).length;
    N(above).haslength = N(below).haslength;
    N(above).label = N(below).label;
  }
  N(top).parent = -1;
  N(top).length = 0.0;
  N(top).haslength = false;
  N(top).label.clear();
  // An old root left with one child (a rooted tree) is no vertex: its two
  // branches become one.
  const int old = path.back();
  if (old != top && N(old).children.size() == 1) {
    const int child = N(old).children.front();
    const int up = N(old).parent;
    N(child).parent = up;
    N(child).length += N(old).length;
    N(child).haslength = N(child).haslength || N(old).haslength;
    if (N(child).label.empty()) N(child).label = N(old).label;
    auto& kids = N(up).children;
    *std::find(kids.begin(), kids.end(), old) = child;
    N(old).children.clear();
    N(old).parent = -2;  // no longer in the tree
  }
  // The leaf first.
  auto& kids = N(top).children;
  std::rotate(kids.begin(), std::find(kids.begin(), kids.end(), leaf),
              std::find(kids.begin(), kids.end(), leaf) + 1);
  tree.root = top;
  return true;
}

std::string xmlescaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

void writetreesvg(std::FILE* fp, const std::vector<DrawnTree>& trees,
                  const std::vector<std::string>& titles) {
  std::ostringstream body;
  double offset = 0.0;
  double width = 0.0;
  for (std::size_t i = 0; i < trees.size(); i++) {
    const std::string title = i < titles.size() ? titles[i] : "Tree " + std::to_string(i + 1);
    const Layout l = layout(trees[i]);
    width = std::max({width, 2 * margin + treewidth + 8 + charwidth * l.longestname,
                      2 * margin + charwidth * (title.size() + 10)});
    offset += picture(body, trees[i], title, offset) + 12.0;
  }
  const std::string w = number(std::ceil(width)), h = number(std::ceil(offset + 8));
  std::fprintf(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  std::fprintf(fp,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%s\" "
               "height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"sans-serif\">\n",
               w.c_str(), h.c_str(), w.c_str(), h.c_str());
  std::fprintf(fp, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  std::fputs(body.str().c_str(), fp);
  std::fprintf(fp, "</svg>\n");
}

void writetreepictures(const Settings& s, FileNames& names, const cmatrix& Identif) {
  std::ifstream in(names.outtreename, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<DrawnTree> trees = readdrawntrees(text.str());

  // What each tree of the file is: the trees without clock, each followed
  // by its clock tree when the clock is computed (the puzzling and
  // consensus trees only with their branch lengths).
  const bool evaluated = s.kwadrixmode == 1 || s.dotreelh_optn;
  const bool clock = s.compclock && evaluated;
  // The outgroup's name as the tree file has it, read as the tree reader
  // reads names (a quoted name without its quotes).
  const std::string written = writetostring([&](std::FILE* f) { fputid(f, Identif, s.outgroup); });
  const std::vector<DrawnTree> one = readdrawntrees(written + ";");
  const std::string outgroup = one.empty() ? written : one[0].nodes[0].name;
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < trees.size(); i++) {
    const bool isclock = clock && i % 2 == 1;
    std::string what;
    if (s.kwadrixmode == 1)
      what = "User tree " + std::to_string(clock ? i / 2 + 1 : i + 1);
    else if (s.kwadrixmode == 2)
      what = "Consensus of the user trees";
    else
      what = "Quartet puzzling tree";
    if (!evaluated) what += " with support values";
    if (isclock)
      what += " with clock, drawn from its root";
    else if (rootatleaf(trees[i], outgroup))
      what += ", drawn rooted at the outgroup " + outgroup;
    else
      what += ", drawn as the tree file has it";
    titles.push_back(what);
  }

  Output out = openfiletowrite(names.outtreesvgname, "tree pictures", s.stdinput_fp);
  std::FILE* const fp = out.fp();
  writetreesvg(fp, trees, titles);
  closefile(out);
}

}  // namespace kw
