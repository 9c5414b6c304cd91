/*
 * Saves the state of the puzzling steps in a checkpoint and rebuilds it when a run resumes. The
 * state is global: the counts in stepprogress, the split table in consensus and the distinct trees
 * in psteptrees. checkpointsteps registers a function that writes them out; resumesteps reads them
 * in the same order and enters splits and trees one at a time through the table's and the list's
 * own functions. Whatever does not fit the counts is reported as a damaged checkpoint.
 */
#include "puzzling/presume.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/settings.hpp"
#include "consensus/splits.hpp"
#include "parallel/checkpoint.hpp"
#include "puzzling/treelist.hpp"

namespace kw {

StepProgress stepprogress;

namespace {

// These two tests decide both whether a file's length is written and whether one other than 0 is
// accepted on reading, so the two sides must use the same ones.
bool chronological() { return settings.listqptrees_optn == 2 || settings.listqptrees_optn == 3; }
bool alltrees() { return settings.saveptall_optn == 1; }

void writesplits(Packer& out) {
  const Consensus& cs = consensus;
  const int len = cs.splitlength;
  out.put<std::uint32_t>(static_cast<std::uint32_t>(len));
  out.put<std::uint64_t>(cs.numbiparts);
  for (std::uint64_t k = 0; k < cs.numbiparts; k++) {
    out.put<std::uint64_t>(cs.splitfreqs[k].count);
    out.put<std::int32_t>(cs.splitsizes[k]);
    out.write(cs.splitpatterns.data() + k * static_cast<std::uint64_t>(len),
              static_cast<std::size_t>(len) * sizeof(std::uint32_t));
  }
}

void readsplits(Unpacker& in, int n, std::uint64_t done) {
  Consensus& cs = consensus;
  const int len = cs.splitlength;
  // The table must be set up for n taxa before this, since its splitlength is what the saved one
  // is held against.
  if (in.get<std::uint32_t>() != static_cast<std::uint32_t>(len)) damagedcheckpoint();
  const std::uint64_t count = in.get<std::uint64_t>();
  // A step gives n - 3 splits, so 10 steps of 8 taxa can have at most 50 different ones.
  if (count > done * static_cast<std::uint64_t>(n - 3)) damagedcheckpoint();
  cmatrix row = new_cmatrix(1, static_cast<std::size_t>(n));
  std::vector<std::uint32_t> words(static_cast<std::size_t>(len));
  for (std::uint64_t k = 0; k < count; k++) {
    const std::uint64_t c = in.get<std::uint64_t>();
    const std::int32_t size = in.get<std::int32_t>();
    in.read(words.data(), words.size() * sizeof(std::uint32_t));
    // Taxon t is bit t % 32 of word t / 32: taxon 35 is bit 3 of word 1.
    for (int t = 0; t < n; t++) row[0][t] = (words[t / 32] >> (t % 32)) & 1u ? '.' : '*';
    makenewsplitentries(row, 1, n);
    // A new split must become entry k; its size and pattern, worked out afresh from the row, must
    // equal the saved ones.
    if (cs.numbiparts != k + 1 || cs.splitsizes[k] != size ||
        !std::equal(words.begin(), words.end(), cs.splitpatterns.begin() + k * len))
      damagedcheckpoint();  // a pattern seen before, or bits of no taxon
    cs.splitfreqs[k].count = c;
  }
  if (!soundsplittable(done, n, settings.outgroup)) damagedcheckpoint();
}

void writetrees(Packer& out) {
  const PStepTreeList& list = psteptrees;
  // Trees are written by id, whatever the order of the links. This needs the ids to be 0 to
  // psteptreenum - 1, each used once, or an entry would stay null.
  std::vector<const treelistitem*> byid(static_cast<std::size_t>(list.psteptreenum), nullptr);
  for (const treelistitem* item = list.psteptreelist; item != nullptr; item = item->next)
    byid[static_cast<std::size_t>(item->id)] = item;
  out.put<std::uint64_t>(byid.size());
  for (const treelistitem* item : byid) {
    out.put<std::int32_t>(item->count);
    out.putstring(item->tree.data());
  }
}

void readtrees(Unpacker& in, int n, std::uint64_t done) {
  PStepTreeList& list = psteptrees;
  const std::uint64_t count = in.get<std::uint64_t>();
  // Each distinct tree came from at least one step.
  if (count > done) damagedcheckpoint();
  std::uint64_t steps = 0;  // the weights: one per step
  for (std::uint64_t i = 0; i < count; i++) {
    const std::int32_t weight = in.get<std::int32_t>();
    const std::string text = in.getstring();
    // steps never exceeds done, so the subtraction cannot wrap: with done 10 and steps 7, a weight
    // of up to 3 passes.
    if (weight < 1 || static_cast<std::uint64_t>(weight) > done - steps || !ispsteptree(text, n))
      damagedcheckpoint();
    steps += static_cast<std::uint64_t>(weight);
    // A buffer as the step made it: the string length at least.
    cvector tree(std::max<std::size_t>(static_cast<std::size_t>(std::max(list.psteptreestrlen, 0)),
                                       text.size() + 1),
                 "step1 in new_cvector");
    std::memcpy(tree.data(), text.data(), text.size());
    const treelistitem* item = addtree2list(tree, weight, list);
    // The trees come in the order of their ids, so in a list that began empty tree i must get id
    // i.
    if (item->id != static_cast<int>(i)) damagedcheckpoint();
  }
  if (steps != done) damagedcheckpoint();
}

}  // namespace

std::uint64_t resumesteps(std::uint64_t total, int n) {
  StepProgress& p = stepprogress;
  // Progress starts afresh even when there is nothing to resume.
  p = StepProgress{};
  p.total = total;
  std::unique_ptr<Unpacker> in = resumesection("steps");
  if (!in) return 0;
  try {
    p.done = in->get<std::uint64_t>();
    if (in->get<std::uint64_t>() != total || p.done > total) damagedcheckpoint();
    readsplits(*in, n, p.done);
    readtrees(*in, n, p.done);
    p.qptlength = in->get<std::uint64_t>();
    p.alllength = in->get<std::uint64_t>();
    if ((!chronological() && p.qptlength != 0) || (!alltrees() && p.alllength != 0) ||
        in->left() != 0)
      damagedcheckpoint();
  } catch (const PackingError&) {
    // A section that ends too early is treated like one with wrong contents.
    damagedcheckpoint();
  }
  // Set only after the whole section has been read and checked.
  p.resumed = true;
  p.first = p.done;
  return p.done;
}

void checkpointsteps() {
  if (!checkpointing()) return;
  // The function captures nothing and reads the globals when it is called, so they must then
  // describe the same number of finished steps.
  setsection("steps", [](Packer& out) {
    const StepProgress& p = stepprogress;
    out.put<std::uint64_t>(p.done);
    out.put<std::uint64_t>(p.total);
    writesplits(out);
    writetrees(out);
    out.put<std::uint64_t>(chronological() ? appendedlength(p.qptlist, filenames.outpstepname) : 0);
    out.put<std::uint64_t>(alltrees() ? appendedlength(p.allfp, filenames.outptallname) : 0);
  });
}

}  // namespace kw
