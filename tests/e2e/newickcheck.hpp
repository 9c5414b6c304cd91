// An independent reader of the Newick trees the program writes, for the
// end-to-end tests: it knows nothing of the program's own reader.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kwtest {

// An independent reader of one Newick tree: taxon names, nested groups,
// optional labels and ":length" after either. It knows nothing of the
// program's own reader. Each group becomes the set of taxa below it.
struct Newick {
  std::vector<std::string> taxa;
  std::vector<std::set<std::string>> groups;  // every parenthesised group but the outermost
  std::vector<std::string> labels;            // the label after each group, in the same order
  bool ok = true;

  explicit Newick(const std::string& text) {
    std::size_t p = text.find('(');
    if (p == std::string::npos) {
      ok = false;
      return;
    }
    std::set<std::string> all = group(text, p);
    skipspace(text, p);
    ok = ok && p < text.size() && text[p] == ';' && all.size() == taxa.size();
  }

 private:
  static void skipspace(const std::string& t, std::size_t& p) {
    while (p < t.size() && std::isspace(static_cast<unsigned char>(t[p]))) p++;
  }
  std::string token(const std::string& t, std::size_t& p) {
    skipspace(t, p);
    std::string s;
    while (p < t.size() && std::string("(),:;").find(t[p]) == std::string::npos &&
           !std::isspace(static_cast<unsigned char>(t[p])))
      s += t[p++];
    return s;
  }
  void length(const std::string& t, std::size_t& p) {
    skipspace(t, p);
    if (p < t.size() && t[p] == ':') {
      p++;
      const std::string v = token(t, p);
      char* end = nullptr;
      std::strtod(v.c_str(), &end);
      ok = ok && !v.empty() && *end == '\0';
    }
  }
  std::set<std::string> group(const std::string& t, std::size_t& p) {
    std::set<std::string> below;
    p++;  // '('
    for (;;) {
      skipspace(t, p);
      if (p >= t.size()) {
        ok = false;
        return below;
      }
      if (t[p] == '(') {
        std::set<std::string> g = group(t, p);
        groups.push_back(g);
        labels.push_back(token(t, p));
        below.insert(g.begin(), g.end());
      } else {
        const std::string name = token(t, p);
        ok = ok && !name.empty();
        taxa.push_back(name);
        below.insert(name);
      }
      length(t, p);
      skipspace(t, p);
      if (p < t.size() && t[p] == ',') {
        p++;
        continue;
      }
      if (p < t.size() && t[p] == ')') {
        p++;
        return below;
      }
      ok = false;
      return below;
    }
  }
};

// The non-trivial splits of a tree, each as its side without taxon `away`.
inline std::set<std::set<std::string>> splits(const Newick& t, const std::string& away) {
  std::set<std::set<std::string>> out;
  const std::set<std::string> all(t.taxa.begin(), t.taxa.end());
  for (const std::set<std::string>& g : t.groups) {
    std::set<std::string> side = g;
    if (g.count(away)) {
      side.clear();
      for (const std::string& x : all)
        if (!g.count(x)) side.insert(x);
    }
    if (side.size() >= 2 && side.size() + 2 <= all.size()) out.insert(side);
  }
  return out;
}

// The tree of a tree file line after its "[ lh=... ]" comment.
inline std::string treeafterlh(const std::string& file, double* lh) {
  EXPECT_TRUE(file.starts_with("[ lh=")) << file.substr(0, 40);
  const std::size_t close = file.find(" ]");
  *lh = std::stod(file.substr(5, close - 5));
  return file.substr(close + 2);
}

// The distance from the outermost group to every leaf of a Newick text with
// lengths on every branch (a missing length counts as 0); empty when the
// text is not read to its ';'.
inline std::map<std::string, double> leafdepths(const std::string& t) {
  std::map<std::string, double> depth;
  std::vector<double> above{0.0};  // depth of the group at each open level
  std::vector<std::vector<std::string>> members{{}};
  std::size_t p = t.find('(');
  if (p == std::string::npos) return {};
  p++;
  auto readlength = [&](std::size_t& q) {
    if (q < t.size() && t[q] == ':') {
      char* end = nullptr;
      const double v = std::strtod(t.c_str() + q + 1, &end);
      q = static_cast<std::size_t>(end - t.c_str());
      return v;
    }
    return 0.0;
  };
  while (p < t.size()) {
    const char c = t[p];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      p++;
    } else if (c == '(') {
      members.emplace_back();
      p++;
    } else if (c == ')') {
      p++;
      while (p < t.size() && std::string(":,);").find(t[p]) == std::string::npos) p++;  // label
      const double len = readlength(p);
      std::vector<std::string> g = std::move(members.back());
      members.pop_back();
      if (members.empty()) break;  // the outermost group closed
      for (const std::string& x : g) depth[x] += len;
      members.back().insert(members.back().end(), g.begin(), g.end());
    } else if (c == ';') {
      return {};
    } else {
      std::string name;
      while (p < t.size() && std::string("(),:;").find(t[p]) == std::string::npos) name += t[p++];
      depth[name] = readlength(p);
      members.back().push_back(name);
    }
  }
  return members.empty() ? depth : std::map<std::string, double>{};
}

}  // namespace kwtest
