// Puzzling-step trees and taxon names set by hand for the tests of the tree
// list and the splits.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "puzzling/pstep.hpp"
#include "support.hpp"

namespace kwtest {

namespace detail {

inline int parseedge(kw::PStepTree& t, const char*& p, kw::Edge* up, int& next) {
  int idx = next++;
  kw::Edge& e = t.edges[idx];
  e.numedge = idx;
  e.up = up;
  if (*p == '(') {
    ++p;
    int left = parseedge(t, p, &e, next);
    ++p;  // ','
    int right = parseedge(t, p, &e, next);
    ++p;  // ')'
    e.downleft = &t.edges[left];
    e.downright = &t.edges[right];
  } else {
    char* end = nullptr;
    e.taxon = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    t.edgeofleaf[e.taxon] = idx;
  }
  return idx;
}

}  // namespace detail

// Fills t with a finished tree of n taxa held at the external edge of
// rootleaf (edge 0); left and right are the subtrees below the root edge as
// nested pairs of 0-based taxa, e.g. "(1,(2,3))" or "4". Edges are numbered
// depth-first, left before right.
inline void handtree(kw::PStepTree& t, int n, int rootleaf, const std::string& left,
                     const std::string& right) {
  t = kw::PStepTree{};
  t.n = n;
  t.edges.resize(2 * n - 3);
  t.edgeofleaf = kw::new_ivector(n);
  int next = 1;
  kw::Edge& root = t.edges[0];
  root.taxon = rootleaf;
  t.edgeofleaf[rootleaf] = 0;
  const char* p = left.c_str();
  root.downleft = &t.edges[detail::parseedge(t, p, &root, next)];
  p = right.c_str();
  root.downright = &t.edges[detail::parseedge(t, p, &root, next)];
  t.rootleaf = rootleaf;
  t.nextedge = next;
  t.nextleaf = n;
}


}  // namespace kwtest
