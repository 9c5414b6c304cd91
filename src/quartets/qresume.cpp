/*
 * Carries the quartet evaluation across an interruption. The writer registered by
 * checkpointquartets packs the counts and the finished codes, and resumequartets unpacks them in
 * the same order, so the two must change together. The quartet store has to be allocated before
 * resuming, as the codes are read straight into it.
 */
#include "quartets/qresume.hpp"

#include <memory>

#include "base/files.hpp"
#include "base/settings.hpp"
#include "parallel/checkpoint.hpp"
#include "quartets/store.hpp"

namespace kw {

QuartetProgress quartetprogress;

std::uint64_t resumequartets(std::uint64_t total) {
  QuartetProgress& p = quartetprogress;
  // The reset also clears lhfp, so an open file has to be stored there after this call.
  p = QuartetProgress{};
  p.total = total;
  std::unique_ptr<Unpacker> in = resumesection("quartets");
  if (!in) return 0;
  try {
    p.done = in->get<std::uint64_t>();
    if (in->get<std::uint64_t>() != total || p.done > total) damagedcheckpoint();
    const std::uint64_t bytes = in->get<std::uint64_t>();
    // Two codes share a byte: 5 quartets take (5 + 1) / 2 = 3 bytes. Checking the size first keeps
    // the read inside the store.
    if (bytes != (p.done + 1) / 2 || bytes > quartetstore.quartetinfo.size()) damagedcheckpoint();
    in->read(quartetstore.quartetinfo.data(), static_cast<std::size_t>(bytes));
    if (!soundquartetcodes(quartetstore.quartetinfo, p.done)) damagedcheckpoint();
    p.lhlength = in->get<std::uint64_t>();
    if (!settings.savequartlh_optn && p.lhlength != 0) damagedcheckpoint();
    if (in->left() != 0) damagedcheckpoint();
  } catch (const PackingError&) {
    damagedcheckpoint();
  }
  p.resumed = true;
  p.first = p.done;
  return p.done;
}

void checkpointquartets() {
  if (!checkpointing()) return;
  setsection("quartets", [](Packer& out) {
    const QuartetProgress& p = quartetprogress;
    out.put<std::uint64_t>(p.done);
    out.put<std::uint64_t>(p.total);
    const std::uint64_t bytes = (p.done + 1) / 2;
    out.put<std::uint64_t>(bytes);
    out.write(quartetstore.quartetinfo.data(), static_cast<std::size_t>(bytes));
    out.put<std::uint64_t>(settings.savequartlh_optn
                               ? appendedlength(p.lhfp, filenames.outallquartlhname)
                               : 0);
  });
}

void countdonequartets(QuartetStats& stats, int n, std::uint64_t done, std::FILE* unresolvedfp) {
  const unsigned char* store = quartetstore.quartetinfo.data();
  std::uint64_t q = 0;
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) {
          // With done at 2, quartets 0 and 1 are counted and the third ends the loops before its
          // code is read.
          if (q++ == done) return;
          countquartet(stats, readsortedquartet(store, a, b, c, d), a, b, c, d, unresolvedfp);
        }
}

}  // namespace kw
