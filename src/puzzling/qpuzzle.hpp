// The quartet-puzzling analysis: all quartets evaluated (or read from a
// quartet file), the puzzling steps, and the majority-rule consensus of
// their trees with support values.
#pragma once

#include <cstdint>
#include <cstdio>

#include "align/subsets.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "consensus/splits.hpp"
#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"
#include "puzzling/treelist.hpp"
#include "quartets/qstats.hpp"
#include "quartets/store.hpp"

namespace kw {

// What a quartet-puzzling analysis leaves: the open temporary file that
// holds the consensus tree when its branch lengths are to be estimated
// (else closed), the quartets' statistics, the number of all quartets, the
// consensus of the steps' trees and the list of their distinct trees.
struct PuzzlingResults {
  Output tmpfp;
  QuartetStats quartetstats;
  std::uint64_t Numquartets = 0;
  Consensus consensus;
  PStepTreeList psteptrees;
};

// The phase of `total` puzzling steps of n taxa, which record their splits
// into the table of cs and their trees into list. Its part of a checkpoint
// (section "steps"): the split table (u32 words per split pattern; u64
// splits; per split, in the order of the table: u64 count, i32 size, the
// pattern's words) and the distinct trees (u64 count; per tree, in the
// order they first appeared: i32 count, string the tree); the chronological
// list and the file of all trees are appended to. The split table is kept
// before the consensus sorts it, so its order is the order of first
// appearance. The settings s choose the files, f holds their names.
PhasePlan stepplan(Consensus& cs, PStepTreeList& list, std::uint64_t total, int n,
                   const Settings& s, FileNames& f);

// Runs the puzzling steps of phase (all of them, or those after its
// checkpoint) on store and records every tree into results: its splits
// into the split table of its consensus, its canonical string into its
// list of distinct trees, and, as asked, the file of all trees and the
// chronological list qptlist (null when not written). Step s (0-based)
// draws from stream s of `count` (the phase's total) independent streams
// of the run's seed, so the steps may run on any number of threads; their
// trees are recorded in step order. fixedorder inserts the taxa in input
// order, rootstart puts the outgroup first, else the taxon subsets ss
// (when not null) guide the insertion orders. The settings s choose the
// files (named in f), the outgroup and the seed; the times are booked to
// exec's time records.
void allpstep(Executor& exec, Phase& phase, const QuartetStore& store, PuzzlingResults& results,
              const cmatrix& Identif, int fixedorder, int rootstart, std::FILE* qptlist,
              const TaxonSubsets* ss, const Settings& s, FileNames& f);

// The whole analysis of the alignment al into results (its quartet
// statistics, consensus and tree list; the tree list's psteptreestrlen set
// by the caller), on a quartet store of its own. Returns the open temporary file that holds the
// consensus tree when its branch lengths are to be estimated
// (dotreelh_optn), else writes the tree to the tree file and returns a
// closed output.
// The quartets and the steps are phases of exec, as the settings s choose,
// with the files named in f; their times go to exec's time records.
Output recon_tree(const Alignment& al, Workspace& ws, Executor& exec, PuzzlingResults& results,
                  const Settings& s, FileNames& f);

// The quartet-puzzling analysis of a run: the analysis begins (its
// checkpoint record), then recon_tree.
PuzzlingResults runpuzzling(const RunInputs& in, Workspace& ws, Executor& exec);

// The bytes the puzzling steps of n taxa take on `threads` threads besides
// the quartet store: each taxon's view of the quartets (when it is made)
// and every thread's tree.
std::uint64_t puzzlingbytes(int n, int threads);

}  // namespace kw
