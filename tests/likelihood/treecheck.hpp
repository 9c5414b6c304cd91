// Checks that the current tree of a workspace is well formed: both ends of
// every branch agree, the vertex rings close, the lower-end rule holds,
// paths are the taxa below each branch, ebrnchp and ibrnchp name the right
// nodes, and the walk visits every upper end once, in post order, root last.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "align/patterns.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kwtest {

// Empty when the tree is well formed, else one line per fault found.
inline std::string checktree(const kw::Workspace& ws) {
  std::ostringstream err;
  const kw::Tree& t = *ws.Ctree;
  const int n = ws.Numspc, ni = ws.Numibrnch;
  if (ws.Numbrnch != n + ni) err << "Numbrnch " << ws.Numbrnch << " != " << n + ni << "\n";
  if (static_cast<int>(t.ebrnchp.size()) < n || static_cast<int>(t.ibrnchp.size()) < ni) {
    err << "ebrnchp/ibrnchp too short\n";
    return err.str();
  }

  // Both ends of every branch in use.
  std::set<const kw::Node*> lowerends;
  auto checkbranch = [&](const kw::Node* x, int number, bool external, const std::string& what) {
    const kw::Node* y = x->opposite;
    if (y == nullptr || y->opposite != x) {
      err << what << ": opposite not mutual\n";
      return;
    }
    if (x->lowerend != 1 || y->lowerend != 0) err << what << ": lowerend not 1/0\n";
    if (x->number != number || y->number != number) err << what << ": wrong number\n";
    if (x->paths == nullptr || x->paths != y->paths) err << what << ": paths not shared\n";
    if (x->hasuserlength != y->hasuserlength ||
        (x->hasuserlength && x->userlength != y->userlength))
      err << what << ": user lengths of the two ends differ\n";
    if (external) {
      if (x->next != nullptr) err << what << ": leaf has a next\n";
      if (x->sequence != (*ws.ctx().sites.Seqpat)[number] || x->partials)
        err << what << ": leaf without its sequence or with partials\n";
    } else if (x->sequence != nullptr || !x->partials || !x->scale) {
      err << what << ": lower end without partials or with a sequence\n";
    }
    if (y->sequence != nullptr || !y->partials || !y->scale)
      err << what << ": upper end without partials or with a sequence\n";
    lowerends.insert(x);
  };
  for (int i = 0; i < n; i++) {
    checkbranch(t.ebrnchp[i], i, true, "external " + std::to_string(i));
    for (int k = 0; k < n; k++)
      if (t.ebrnchp[i]->paths && t.ebrnchp[i]->paths[k] != (k == i ? 1 : 0))
        err << "external " << i << ": paths not the taxon alone\n";
  }
  for (int j = 0; j < ni; j++) checkbranch(t.ibrnchp[j], j, false, "internal " + std::to_string(j));
  if (!err.str().empty()) return err.str();

  // The ring of a vertex, from start round to start; empty when it does
  // not close within the number of nodes of the tree.
  const std::size_t maxring = 2 * static_cast<std::size_t>(n + ni);
  auto ring = [&](const kw::Node* start) {
    std::vector<const kw::Node*> r;
    const kw::Node* q = start;
    do {
      if (q == nullptr || r.size() > maxring) return std::vector<const kw::Node*>{};
      r.push_back(q);
      q = q->next;
    } while (q != start);
    return r;
  };

  // Walk down from the root vertex: every lower end reached once, the taxa
  // below each internal branch equal to its paths.
  const kw::Node* root = t.root;
  if (root == nullptr || root->lowerend != 0 || root->next == nullptr) {
    err << "root missing, a lower end, or without a ring\n";
    return err.str();
  }
  std::set<const kw::Node*> reached;
  std::vector<int> leafcount(n, 0);
  // Appends the taxa below the branch whose lower end is y to taxa.
  auto descend = [&](auto&& self, const kw::Node* y, std::vector<int>& taxa) -> void {
    if (!lowerends.count(y)) {
      err << "a ring leads to a node that is not the lower end of a branch in use\n";
      return;
    }
    if (!reached.insert(y).second) {
      err << "branch " << y->number << " reached twice\n";
      return;
    }
    if (y->next == nullptr) {
      taxa.push_back(y->number);
      leafcount[y->number]++;
      return;
    }
    std::vector<const kw::Node*> r = ring(y);
    if (r.size() < 3) {
      err << "inner vertex below internal " << y->number << ": ring open or shorter than 3\n";
      return;
    }
    std::vector<int> mine;
    for (std::size_t k = 1; k < r.size(); k++) {
      if (r[k]->lowerend != 0)
        err << "vertex below internal " << y->number << ": second lower end\n";
      self(self, r[k]->opposite, mine);
    }
    for (int k = 0; k < n; k++) {
      bool isbelow = false;
      for (int m : mine) isbelow = isbelow || m == k;
      if (y->paths[k] != (isbelow ? 1 : 0)) {
        err << "internal " << y->number << ": paths are not the taxa below it\n";
        break;
      }
    }
    taxa.insert(taxa.end(), mine.begin(), mine.end());
  };
  std::vector<const kw::Node*> rootring = ring(root);
  if (rootring.size() < 3) err << "root ring open or shorter than 3\n";
  std::vector<int> all;
  for (const kw::Node* x : rootring) {
    if (x->lowerend != 0) err << "root ring holds a lower end\n";
    descend(descend, x->opposite, all);
  }
  for (int i = 0; i < n; i++)
    if (leafcount[i] != 1) err << "taxon " << i << " reached " << leafcount[i] << " times\n";
  if (reached.size() != lowerends.size()) err << "not every branch in use is in the tree\n";
  if (!err.str().empty()) return err.str();

  // The walk: each upper end once, after everything below it, root last.
  std::set<const kw::Node*> visited;
  const kw::Node* lastvisit = nullptr;
  std::size_t visits = 0;
  kw::walktree(const_cast<kw::Tree&>(t), [&](kw::Node* x, bool external) {
    visits++;
    lastvisit = x;
    const kw::Node* y = x->opposite;
    if (x->lowerend != 0 || !lowerends.count(y)) err << "walk visits a node that is no upper end\n";
    if (external != (y->next == nullptr)) err << "walk calls an internal branch external or back\n";
    if (!external)
      for (const kw::Node* c = y->next; c != y; c = c->next)
        if (!visited.count(c))
          err << "walk visits internal " << y->number << " before its subtree\n";
    if (!visited.insert(x).second) err << "walk visits a node twice\n";
  });
  if (visits != static_cast<std::size_t>(n + ni)) err << "walk makes " << visits << " visits\n";
  if (lastvisit != root) err << "walk does not end at root\n";
  return err.str();
}

}  // namespace kwtest
