// The quartet evaluation's part of a checkpoint, the section "quartets":
//   u64  quartets done (all quartets before this number, in quartet order)
//   u64  all quartets
//   u64 + bytes  the first (done + 1) / 2 bytes of the quartet store
//   u64  the length of the quartet log-likelihood file written so far
//        (0 when it is not written)
// The statistics and the list of unresolved quartets are not kept: a
// resumed run counts them again from the restored codes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "quartets/qstats.hpp"

namespace kw {

struct QuartetProgress {
  std::uint64_t done = 0;       // quartets done, in quartet order
  std::uint64_t first = 0;      // quartets done before this process began
  std::uint64_t total = 0;      // all quartets
  std::FILE* lhfp = nullptr;    // the quartet log-likelihood file while it is open
  std::uint64_t lhlength = 0;   // its length as the checkpoint read at the start recorded
  bool resumed = false;         // the checkpoint read at the start holds quartets
};

extern QuartetProgress quartetprogress;

// Sets up quartetprogress for total quartets. When the checkpoint read at
// the start holds quartets, restores their codes into the quartet store
// (allocated) and returns how many there are; otherwise returns 0.
std::uint64_t resumequartets(std::uint64_t total);

// From now on every checkpoint holds the quartets of quartetprogress.
void checkpointquartets();

// Counts the first `done` quartets of n taxa from their stored codes into
// stats, listing the unresolved ones in unresolvedfp when that is not null:
// what their evaluation counted and listed.
void countdonequartets(QuartetStats& stats, int n, std::uint64_t done, std::FILE* unresolvedfp);

}  // namespace kw
