// Splits and the majority-rule consensus. Every tree (a puzzling-step tree or
// a user tree) is broken into its splits, one per inner edge; the splits are
// counted over all trees in one table; at the end the table is sorted by
// frequency and the splits found in more than half of the trees, optionally
// extended by further compatible ones, are arranged into the nested clusters
// of the consensus tree.
//
// A split is stored as the side that does not contain the outgroup: as a
// bit pattern of splitlength 32-bit words (taxon t at bit t mod 32 of word
// t div 32), or as a row of characters.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/tree.hpp"

namespace kw {

struct QuartetStore;
struct Settings;

// One entry of the split table: how many trees hold the split, and where its
// pattern and size are.
struct SplitFreq {
  std::uint64_t count = 0;
  std::uint64_t index = 0;
};

// The row number and side size of one consensus cluster.
struct ConsSize {
  int size = 0;
  int row = 0;
};

// The counters of qsupportarr, per consensus split.
enum QSupportCounter { QS_FPLUS, QS_FMINUS, QS_PPLUS, QS_PMINUS, QS_UR, QS_MD, QS_TOTAL, QS_NUM };

// The splits of the trees of one analysis and their consensus.
struct Consensus {
  int Maxspc = 0;  // taxa
  // What the run chose for it: the outgroup the splits are seen from,
  // whether splits of up to half the trees complete the consensus, and
  // the wait of an error's end.
  int outgroup = 0;
  int conssub50_optn = 0;
  int exitwait = 0;
  // The splits of the current tree: Maxspc-3 rows of Maxspc characters,
  // '.' on the side without the outgroup, '*' (or anything else) on the
  // outgroup's side.
  cmatrix biparts;
  int splitlength = 0;  // words per pattern, Maxspc / 32 rounded up
  std::vector<std::uint32_t> splitcomptemp;

  // The split table, patterns in order of first appearance; splitfreqs is
  // sorted by makeconsensus.
  std::vector<std::uint32_t> splitpatterns;  // numbiparts * splitlength words
  std::vector<int> splitsizes;               // taxa on the stored side
  std::vector<SplitFreq> splitfreqs;
  std::uint64_t numbiparts = 0;
  // Finds a pattern's table position from the hash of its words without a
  // walk through the table (hash -> positions).
  std::unordered_multimap<std::uint64_t, std::uint64_t> splitindex;

  // The consensus.
  int consfifty = 0;      // splits in more than half of the trees
  int conscongruent = 0;  // leading splits compatible with all before them
  int consincluded = 0;   // splits in the consensus tree
  // Maxspc-2 rows of Maxspc+1 characters: '1'/'0' rows of the consensus
  // splits and, in row consincluded, all taxa but the outgroup; after the
  // nesting each row is one cluster: '1' at a taxon attached to it directly,
  // '2' at the column whose number is the row of a cluster directly below
  // it, '3' where both hold.
  cmatrix consbiparts;
  ivector consconfid;               // support in percent, per row
  std::vector<ConsSize> conssizes;  // per row, sorted by size
  // Quartet support, QS_NUM counters per split, for the splits of the
  // consensus tree and the further congruent ones.
  ulimatrix qsupportarr;
};

// Empties cs and allocates biparts and the scratch pattern for n taxa
// (cs.Maxspc), sets splitlength and takes the outgroup, the rule and the
// wait of an error's end from s.
void initconsensus(Consensus& cs, int n, const Settings& s);

// Marks '.' in successive rows of biparts (set to '*' by the caller) for the
// splits of the user tree, one row per inner branch, seen from the outgroup;
// returns the number of rows.
int tree2bipart(const Tree& tree, int outgroup, cmatrix& biparts);

// Adds the splits in the first rows rows of biparts (n taxa) to the table
// of cs.
void makenewsplitentries(Consensus& cs, const cmatrix& biparts, int rows, int n);

// Builds the consensus of ntrees trees from the table of cs; with a quartet
// store qsupport (else null) also the quartet support of its splits.
void makeconsensus(Consensus& cs, std::uint64_t ntrees, const QuartetStore* qsupport);

// Whether the split table of cs (in order of first appearance, before
// makeconsensus) can be that of `trees` fully resolved trees of n taxa
// rooted at outgroup: each split on 2 to n-2 taxa of the side without the
// outgroup, in 1 to trees of them, n-3 splits per tree in all, and two
// splits whose counts add up to more than the trees (so that some tree
// held both) compatible. A table read from a checkpoint must be.
bool soundsplittable(const Consensus& cs, std::uint64_t trees, int n, int outgroup);

// The rows of consbiparts hold a split of n taxa as n characters and a
// zero byte (n + 1 columns).

// The quartet support by the codes of store of the '1'/'0' split in row
// row of consbiparts into row row of qsupportarr (error HS1 when a side
// has fewer than 2 taxa, its end after the wait `wait`).
void quartsupport(const QuartetStore& store, int row, const cmatrix& consbiparts,
                  ulimatrix& qsupportarr, int wait);

// Writes pattern index (splitlength words a pattern) as a row of '1' and
// '0' ended by a zero byte.
void copysplit(std::uint64_t index, const std::vector<std::uint32_t>& splitpatterns,
               int splitlength, int row, cmatrix& consbiparts);

// Releases biparts and the scratch pattern of cs (after the last tree is
// counted).
void freesplitscratch(Consensus& cs);

}  // namespace kw
