// The likelihood tree: branches are pairs of nodes joined by `opposite`,
// vertices are rings of nodes joined by `next`. A tree is allocated once per
// kind (quartet, user tree, NJ tree) and rewired in place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/arrays.hpp"
#include "base/pages.hpp"
#include "likelihood/context.hpp"

namespace kw {

struct Node {
  Node* next = nullptr;      // next node around the same vertex; null on a leaf
  Node* opposite = nullptr;  // the other end of the branch
  int lowerend = 0;          // 1: the end farther from the root
  int number = 0;            // taxon index (external) or internal branch index
  double length = 0;         // in 0.01 expected substitutions per site
  double clocklength = 0;
  double userlength = 0;
  int hasuserlength = 0;
  double lengthvar = 0;
  double height = 0;
  double heightvar = 0;
  int* paths = nullptr;            // [n] taxa below the branch; shared by both ends
  const char* sequence = nullptr;  // leaf: the taxon's row of Seqpat
  dcube partials;                  // [numcats][Numptrn][stride]; not on leaves (kernels.hpp)
  // Partials of a pattern are held multiplied by 2^scale[pattern] so that
  // large trees do not underflow; the exponents add up along the products.
  ivector scale;  // [Numptrn]; not on leaves
  // The upper end of an external branch holds its tip partials unwritten
  // while tipheld is set: they are the leaf codes tipseq under the matrices
  // at tipfrom ([numcats][tpmradix][tpmradix]; those of the walk that made
  // them until it is done, then the copy tipmatrix, on these ends only).
  // The kernel driver multiplies by them from the codes, or writes them out
  // before anything else reads the partials (driver.hpp).
  bool tipheld = false;
  const char* tipseq = nullptr;
  const double* tipfrom = nullptr;
  dvector tipmatrix;
  cvector label;  // 21 characters when a label was read, else empty
};

struct Tree {
  Node* root = nullptr;
  std::vector<Node*> ebrnchp;  // [n] leaf node of taxon i
  std::vector<Node*> ibrnchp;  // [n-3] lower end of internal branch j
  double lklhd = 0;
  double lklhdc = 0;
  // Pattern likelihoods scaled by 2^-catlklscale, [numcats][numptrn] for the
  // numptrn patterns evaluated (Workspace::sites) in one block: the rows of
  // the matrix for all site patterns, packed closer for fewer.
  dmatrix catlkl;       // [numcats][Numptrn]
  ivector catlklscale;  // [Numptrn] power-of-two exponent of the catlkl column
  double lsresidual = 0;

  // Allocated with the tree.
  dvector Brnlength;           // [2n-3] least-squares start lengths
  dvector Distanvec;           // [n(n-1)/2] distances among the tree's taxa
  std::vector<Node*> heights;  // [n-2] vertex list of the clock computation

  // Storage behind the pointers above.
  std::vector<Node> nodes;
  imatrix pathstore;  // one row per branch: external branches, then internal
  // The partials of all nodes in one block of zero pages (the nodes' cubes
  // are views of it), first written by the threads that compute them.
  PageBlock partialstore;
};

// A tree for n taxa of the context's patterns, its partials sized for the
// context, with every node allocated and no rings wired.
std::unique_ptr<Tree> new_tree(int n, const EngineContext& ctx);
// The quartet tree 0,1 | 2,3 on the context's first four taxa, fully wired,
// rooted at the upper end of its internal branch.
std::unique_ptr<Tree> new_quartet(const EngineContext& ctx);
// The bytes a tree of n taxa takes for the context (its partials above all).
std::uint64_t treebytes(int n, const EngineContext& ctx);
// Releases a tree made by new_tree or new_quartet.
void free_tree(std::unique_ptr<Tree>& tree);

// Every branch end with lowerend 0 in post order, ending with root: the one
// order in which all likelihood passes visit a tree.
template <class Visit>
void walktree(Tree& tree, Visit&& visit) {
  Node* q = tree.root;
  do {
    q = q->next->opposite;
    if (q->next == nullptr) {
      q = q->opposite;
      visit(q, true);  // upper end of an external branch
    } else if (q->lowerend == 0) {
      visit(q, false);  // upper end of an internal branch, its subtree done
    }
  } while (q != tree.root);
}

}  // namespace kw
