/*
 * Makes a likelihood mapping resumable: one function restores progress, random stream and counters
 * from the checkpoint section, the other registers the callback that writes them. Both work on the
 * global lmapprogress, and the reads follow the order of the callback's writes. resumelmap resets
 * that record, so it must come before the diagram files are stored there.
 */
#include "lmap/lresume.hpp"

#include <memory>
#include <string>

#include "align/alignment.hpp"
#include "base/files.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "lmap/lmapdata.hpp"
#include "parallel/checkpoint.hpp"

namespace kw {

LmapProgress lmapprogress;

std::uint64_t resumelmap(std::uint64_t total, ulimatrix& qcountarray) {
  LmapProgress& p = lmapprogress;
  p = LmapProgress{};
  p.total = total;
  std::unique_ptr<Unpacker> in = resumesection("lmap");
  if (!in) return 0;
  try {
    p.done = in->get<std::uint64_t>();
    // A finished mapping is accepted: with total 100, done 100 passes and 101 does not.
    if (in->get<std::uint64_t>() != total || p.done > total) damagedcheckpoint();
    const std::string stream = in->getstring();
    p.stream.assign(stream.begin(), stream.end());
    if (!randstream.canunpack(p.stream)) damagedcheckpoint();
    const std::vector<unsigned long> counts = in->getarray<unsigned long>();
    if (counts.size() != qcountarray.rows() * qcountarray.cols()) damagedcheckpoint();
    // The size test above keeps this copy inside the table.
    std::copy(counts.begin(), counts.end(), qcountarray.data());
    if (!soundqcountarray(qcountarray, alignment.Maxspc, p.done)) damagedcheckpoint();
    p.epslength = in->get<std::uint64_t>();
    p.svglength = in->get<std::uint64_t>();
    if ((!settings.lmapeps_optn && p.epslength != 0) || (!settings.lmapsvg_optn && p.svglength != 0) ||
        in->left() != 0)
      damagedcheckpoint();
  } catch (const PackingError&) {
    damagedcheckpoint();
  }
  p.resumed = true;
  return p.done;
}

void checkpointlmap(const ulimatrix& qcountarray) {
  if (!checkpointing()) return;
  // The callback holds a reference, so the table must outlive the registered section.
  setsection("lmap", [&qcountarray](Packer& out) {
    const LmapProgress& p = lmapprogress;
    const Settings& s = settings;
    out.put<std::uint64_t>(p.done);
    out.put<std::uint64_t>(p.total);
    out.putstring(std::string_view(p.stream.data(), p.stream.size()));
    out.putarray(qcountarray.data(), qcountarray.rows() * qcountarray.cols());
    // A diagram switched off is stored as 0, which resumelmap requires.
    out.put<std::uint64_t>(s.lmapeps_optn ? appendedlength(p.epsfp, filenames.outlmepsname) : 0);
    out.put<std::uint64_t>(s.lmapsvg_optn ? appendedlength(p.svgfp, filenames.outlmsvgname) : 0);
  });
}

}  // namespace kw
