// The list of distinct puzzling-step trees. Each tree is turned into a
// canonical string, so that equal unrooted topologies give equal strings;
// the list keeps every distinct string with the number of steps that made
// it, ordered by string, and writes itself ordered by frequency.
#pragma once

#include <cstdio>
#include <string>
#include <map>
#include <string_view>

#include "base/arrays.hpp"
#include "puzzling/pstep.hpp"

namespace kw {

// The canonical tree, a plain int array of 8n entries describing 2n nodes of
// four entries: node k holds its link slots 0, 1, 2 at 4k, 4k+1, 4k+2 (the
// address 4m+s of the slot at the other end of the edge, -1 if unused) and
// its sort key at 4k+3 (a leaf's taxon; an inner node's smallest taxon after
// sorting). Leaves are nodes 0..n-1 and use slot 0 only; inner nodes are
// nodes n..2n-3.

// A new canonical tree for n taxa, every entry -1.
ivector initctree(int n);

// Copies the finished puzzling-step tree t (n taxa) into ctree, from the
// leaf of t.rootleaf: leaf node 0, linked to inner node n.
void copytree(ivector& ctree, const PStepTree& t, int n);

// Puts ctree into canonical order: seen from taxon 0, at every inner node
// the subtree with the smaller smallest taxon comes first.
void sortctree(ivector& ctree);

// The canonical string of a sorted tree ("(1,((2,4),3));", taxa numbered
// from 1) in a new zero-filled buffer of size bytes, larger if the string
// needs it.
cvector sprintfctree(const ivector& ctree, int size);

// Whether text can be such a string of a tree of n taxa: brackets that
// match, every taxon 1 to n exactly once, groups of two or more, ");" at
// the end. A tree read from a checkpoint must be (its numbers name taxa).
bool ispsteptree(const std::string& text, int n);

// Releases a canonical tree.
void freectree(ivector& ctree);

// One distinct topology.
struct treelistitem {
  treelistitem* prev = nullptr;  // neighbours in the list, by increasing string
  treelistitem* next = nullptr;
  treelistitem* sortnext = nullptr;  // neighbours in the order by frequency
  treelistitem* sortprev = nullptr;
  cvector tree;     // the canonical string, owned
  int count = 0;    // steps (sum of weights) that produced it
  int id = 0;       // distinct topologies in the list when it was first added
  int itemnum = 0;  // serial number among all items made
};

// The list with its counters, owner of its items. Beside the linked list, an
// index from string to item finds a topology without walking the list.
struct PStepTreeList {
  treelistitem* psteptreelist = nullptr;  // first item by string
  int psteptreenum = 0;                   // distinct topologies
  int psteptreesum = 0;                   // total weight added
  int psteptreestrlen = 0;                // buffer size of one tree string
  int itemcount = 0;                      // items made so far
  std::map<std::string_view, treelistitem*> index;

  PStepTreeList() = default;
  PStepTreeList(const PStepTreeList&) = delete;
  PStepTreeList& operator=(const PStepTreeList&) = delete;
  PStepTreeList(PStepTreeList&& o) noexcept { swap(o); }
  PStepTreeList& operator=(PStepTreeList&& o) noexcept {
    swap(o);
    return *this;
  }
  ~PStepTreeList();
  void swap(PStepTreeList& o) noexcept;
};

// Adds tree (taken over: tree is empty afterwards) with weight w to the list
// and returns the item of its topology.
treelistitem* addtree2list(cvector& tree, int weight, PStepTreeList& list);

// Links the items in the order of decreasing count, equal counts in list
// order, through sortnext/sortprev, and returns the first. An empty list
// gives null and a diagnostic on standard error.
treelistitem* sortbynum(treelistitem* list);

// Writes the list in frequency order: form 3, one line per topology with its
// counts and the tree with names; form 4, a NEXUS Trees block. The taxa
// are named as in Identif (one row per taxon).
void fprintfsortedpstrees(std::FILE* fp, const cmatrix& Identif, PStepTreeList& list, int form);

// Writes a tree string with every taxon number replaced by the taxon's name
// (of Identif).
void fprintffullpstree(std::FILE* fp, const cmatrix& Identif, const char* tree);

// Releases every item; the list is empty and all counters 0 afterwards.
void freetreelist(PStepTreeList& list);

}  // namespace kw
