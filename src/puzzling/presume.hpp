// The puzzling steps' part of a checkpoint, the section "steps":
//   u64  steps done (the first ones, in step order)
//   u64  all steps
//   u32  words per split pattern; u64 splits in the table; per split, in
//        the order of the table: u64 count, i32 size, the pattern's words
//   u64  distinct trees; per tree, in the order they first appeared:
//        i32 count, string the tree
//   u64  the lengths of the chronological tree list and of the file of all
//        trees written so far (0 for a file not written)
// The split table is kept before the consensus sorts it, so its order is
// the order of first appearance.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kw {

struct StepProgress {
  std::uint64_t done = 0;         // steps done, in step order
  std::uint64_t first = 0;        // steps done before this process began
  std::uint64_t total = 0;        // all steps
  std::FILE* qptlist = nullptr;   // the chronological tree list while it is open
  std::FILE* allfp = nullptr;     // the file of all trees while it is open
  std::uint64_t qptlength = 0;    // their lengths as the checkpoint read at the start recorded
  std::uint64_t alllength = 0;
  bool resumed = false;           // the checkpoint read at the start holds steps
};

extern StepProgress stepprogress;

// Sets up stepprogress for total steps of n taxa. When the checkpoint read
// at the start holds steps, restores the split table (initialised) and the
// tree list (empty) of the steps done and returns how many there are;
// otherwise returns 0.
std::uint64_t resumesteps(std::uint64_t total, int n);

// From now on every checkpoint holds the steps of stepprogress.
void checkpointsteps();

}  // namespace kw
