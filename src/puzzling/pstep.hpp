// The puzzling step: one unrooted binary tree of all taxa built from the
// stored quartet codes. Taxa are inserted in a given order; each new taxon x
// is combined with every triple of placed taxa into a quartet whose code
// says which of the three x pairs with, and the votes of all triples decide
// the edge that x is attached to.
//
// The growing tree is an array of edge records held rooted at the external
// edge of the first taxon of the order (the root edge).
#pragma once

#include <cstdint>
#include <vector>

#include "base/arrays.hpp"
#include "base/random.hpp"
#include "puzzling/voterows.hpp"

namespace kw {

struct QuartetStore;
struct QuartetVotes;

struct Edge {
  Edge* up = nullptr;         // the parent edge; null for the root edge
  Edge* downleft = nullptr;   // first child; null for a leaf edge
  Edge* downright = nullptr;  // second child; null for a leaf edge
  int numedge = 0;            // own index in the edge array
  int taxon = -1;             // taxon of a leaf edge and of the root edge, else -1
  std::uint64_t penalty = 0;  // pair-based penalty, for the consistency check
  std::uint64_t subtreepenalty = 0, subtreebonus = 0, subtreemissing = 0, subtreetotal = 0;
  std::uint64_t pathpenalty = 0, pathbonus = 0, pathmissing = 0, pathtotal = 0;
  // Counters propagated through the tree into the subtree sums.
  std::uint64_t up_penalty = 0, down_penalty = 0;
  std::uint64_t up_bonus = 0, down_bonus = 0;
  std::uint64_t up_missing = 0, down_missing = 0;
  // Counters propagated along paths into the path sums, indexed by taxon:
  // bonus and missing votes as one word (pathvotes; the path penalties
  // follow from them and the path's triples).
  ulivector pvotes;
  // Of the taxa above: the stars whose drawn partner is that taxon, counted
  // at the vertices below; they travel up with the path counters to where
  // the pairs they leave out meet (for the consistency check).
  ulivector pstarown;
  // The placed taxa on both sides: the up-list at the front (upsize
  // entries), the down-list at the back (downsize entries, ending at n-1).
  ivector split;
  int upsize = 0;
  int downsize = 0;
  std::uint64_t downinner = 0, downrowsum = 0;  // sums for the consistency check
  // The pair counts of the current insertion whose two taxa meet at the
  // lower vertex (one below each child).
  std::uint64_t cross = 0;
};

// A taxon's bonus and missing votes in one path counter: each half counts
// at most the C(n-1, 2) triples with that taxon, below 2^32 up to 92681
// taxa (far more than a quartet store holds).
constexpr std::uint64_t pathvotes(std::uint64_t bonus, std::uint64_t missing) {
  return bonus | missing << 32;
}
constexpr std::uint64_t pathmissingof(std::uint64_t votes) { return votes >> 32; }

// The scratch of counting an insertion's votes from the taxa's slices,
// made for n taxa the first time a tree counts from them: the list the rows
// run over with its taxa's combination numbers, the entries of its rows,
// the counters of the three lists met at a vertex, and the ranks and draws
// of the triples that draw.
struct VoteWork {
  int n = 0;
  const VoteRowsKernel* kernel = nullptr;  // the rows' kernel; this processor's when null
  int passes = 0;                          // 1 or 2: one or two passes over a vertex's rows; 0 chosen
  std::uint64_t seen = 0, drawn = 0;       // the triples counted from the slices, and those that drew
  std::vector<std::int32_t> z;
  std::vector<std::uint32_t> zb2, zb3, zown, zmissing, zstarown;
  std::vector<std::uint32_t> xcounts, ycounts;  // own, missing, stars own
  std::vector<std::uint8_t> entries;
  std::vector<std::uint32_t> ranks;
  std::vector<std::uint8_t> draws;
  std::vector<std::uint32_t> drawlist;
  std::vector<std::uint64_t> xlisted, ylisted, zlisted;
  // Where no slices are kept: the inserted taxon's slice, its entries of
  // the placed taxa's triples filled, and the placed taxa in order.
  std::vector<std::uint32_t> slice;
  std::vector<int> placed;
};

// Bytes of a VoteWork for n taxa.
std::uint64_t voteworkbytes(int n);

// One puzzling-step tree with the scratch of its insertions. Allocated once
// (for n taxa) and reused by every step run with it.
struct PStepTree {
  int n = 0;
  std::vector<Edge> edges;  // 2n-3 records
  ivector edgeofleaf;       // [n] external edge of each placed taxon, -1 if not placed
  int rootleaf = -1;        // taxon of the root edge
  int nextedge = 0;         // edge records in use
  int nextleaf = 0;         // taxa placed
  // [n] of each placed taxon, how many triples of the current insertion
  // count for a pair with it (a triple counts for the pair of its taxa
  // other than x's partner)
  ulivector pairrowsum;
  ivector bestedges;        // [2n-3] the list of best edges of the current insertion
  int numbestedges = 0;
  double bestvalue = 0;
  VoteWork votework;
};


// Builds the starting tree of the first three taxa of order (a permutation
// of 0..n-1) in t, allocating t's records the first time t is used for n
// taxa and clearing them otherwise.
void inittree_tripl(PStepTree& t, int n, const int* order);

// Attaches taxon order[t.nextleaf] to edge dockedge (errors F, G).
void addnextleaf_tripl(PStepTree& t, int dockedge, const int* order);

// Reads the code of quartet {a, b, c, x} in store (x the taxon being
// inserted) and names the partner of x among a, b, c and the other pair;
// draws from rs where the code leaves the partner open. Returns the code
// (0 for a quartet not used under rootqonly). Errors K1, K2 (status 999).
int checkquartet(const QuartetStore& store, int a, int b, int c, int x, int* p1, int* p2,
                 int* partner, int rootqonly, RandomStream& rs);

// Prepares and counts the votes for inserting taxon x into t: clears the
// counters and sums of every edge in use and the pair counts of the placed
// taxa, reads every triple's quartet in store (as checkquartet does,
// drawing from rs in the order of the enumeration, from the slices votes
// when they are made for t's taxa) and records its vote at the triple's
// median edge, and the pair it counts for into the pair counts of its
// taxa and of the vertex where that pair's taxa meet (the pairs with a
// taxon above the vertex, where the propagation takes them). HSTBP3 is reported
// (without stopping) for a leaf edge whose taxon is out of range.
void computepenaltiespernode_tripl(PStepTree& t, const QuartetStore& store,
                                   const QuartetVotes& votes, int x, RandomStream& rs);

// Spreads the counted votes over the tree into every edge's path and
// subtree sums, evaluates the edges under pstep_voting_optn into the list of
// best edges, runs the consistency checks (HSTBP1, HSTBP2, HSCL1, HSCL2) and
// returns the docking edge, drawn from rs among several best edges.
int computepenaltiestree_tripl(PStepTree& t, RandomStream& rs);

// The value of edge e under voting scheme 1..12 (else error VOT1); stores
// pathtotal and subtreetotal into e.
double compute_edgeval(Edge& e, int scheme);

// One puzzling step for the insertion order `order` on store (its votes
// read from the slices votes when they are made for n taxa), with the
// voting scheme, outgroup, rootquartsonly_optn and readsubset_optn of the
// settings; every random draw comes from rs. On return t holds the
// finished tree.
void onepstep_tripl(PStepTree& t, const QuartetStore& store, const QuartetVotes& votes, int n,
                    const int* order, RandomStream& rs);

// Releases the records of t.
void freetree_tripl(PStepTree& t);

}  // namespace kw
