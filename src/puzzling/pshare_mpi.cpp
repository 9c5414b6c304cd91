/*
 * Shares puzzling steps among the ranks. sharesteps on rank 0 sends a package and the quartet
 * store; steprankjob on the others reads them in the same order, so a change to one needs the same
 * change in the other. Both then run stepblocks, which computes a rank's steps on its threads and
 * packs them into one byte string per block. The others send these to rank 0, which passes its own
 * blocks through the same gather, so all steps are unpacked alike and recorded in step order.
 */
#include "puzzling/pshare.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "align/subsets.hpp"
#include "base/settings.hpp"
#include "parallel/ordered.hpp"
#include "parallel/ranks.hpp"
#include "parallel/settingsimage.hpp"
#include "puzzling/quartetvote.hpp"
#include "puzzling/treelist.hpp"
#include "quartets/store.hpp"

namespace kw {

namespace {

// The taxon subsets, for subset-guided insertion orders.
void putints(Packer& out, const int* data, std::size_t n) { out.putarray(data, n); }

// The array brings its own length, which becomes the size of v.
void getints(Unpacker& in, ivector& v) {
  const std::vector<int> a = in.getarray<int>();
  v = new_ivector(a.size());
  std::copy(a.begin(), a.end(), v.data());
}

void getints(Unpacker& in, imatrix& m, std::size_t rows, std::size_t cols) {
  const std::vector<int> a = in.getarray<int>();
  // Checked before the copy, which would otherwise run past the end of m or leave part of it
  // unfilled.
  if (a.size() != rows * cols) throw PackingError("a subset table of the wrong size");
  m = new_imatrix(rows, cols);
  std::copy(a.begin(), a.end(), m.data());
}

void packsubsets(const TaxonSubsets& ss, int n, Packer& out) {
  // The tables go out flat, S subsets by N taxa or S by S. unpacksubsets must read them in this
  // order.
  const std::size_t S = static_cast<std::size_t>(ss.Maxsubset), N = static_cast<std::size_t>(n);
  out.put<std::int32_t>(ss.Maxsubset);
  putints(out, ss.ss_matrix.data(), S * N);
  putints(out, ss.ss_list.data(), S * N);
  putints(out, ss.ss_listsize.data(), S);
  putints(out, ss.ss_setoverlaps.data(), S * S);
  putints(out, ss.ss_setovlgraph.data(), S * S);
  putints(out, ss.ss_setovllist.data(), S * S);
  putints(out, ss.ss_setovllistsize.data(), S);
}

void unpacksubsets(Unpacker& in, int n, TaxonSubsets& ss) {
  // Maxsubset comes first because the sizes of the tables that follow depend on it.
  ss.Maxsubset = in.get<std::int32_t>();
  const std::size_t S = static_cast<std::size_t>(ss.Maxsubset), N = static_cast<std::size_t>(n);
  getints(in, ss.ss_matrix, S, N);
  getints(in, ss.ss_list, S, N);
  getints(in, ss.ss_listsize);
  getints(in, ss.ss_setoverlaps, S, S);
  getints(in, ss.ss_setovlgraph, S, S);
  getints(in, ss.ss_setovllist, S, S);
  getints(in, ss.ss_setovllistsize);
}

// A step as it is sent: the n-3 split rows as patterns of words (bit t of
// word t / 32 set for a taxon on the '.' side), then the tree string.
void packstep(const StepResult& r, int n, std::vector<unsigned char>& bytes) {
  // Rounded up: 32 taxa need one word, 33 need two.
  const int words = (n + 31) / 32;
  std::vector<std::uint32_t> pattern(static_cast<std::size_t>(words));
  for (int row = 0; row < n - 3; row++) {
    // The words are reused for each row and bits are only ever set, so the last row's must be
    // cleared.
    std::fill(pattern.begin(), pattern.end(), 0u);
    for (int t = 0; t < n; t++)
      if (r.biparts[row][t] == '.') pattern[static_cast<std::size_t>(t / 32)] |= 1u << (t % 32);
    // The words are copied as they lie in memory, so all ranks must have the same byte order.
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    bytes.insert(bytes.end(), p, p + pattern.size() * sizeof(std::uint32_t));
  }
  // The length goes ahead of the tree because the string is sent without its terminator and the
  // next step follows directly.
  const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(r.tree.data()));
  const auto* l = reinterpret_cast<const unsigned char*>(&length);
  bytes.insert(bytes.end(), l, l + sizeof length);
  bytes.insert(bytes.end(), r.tree.data(), r.tree.data() + length);
}

// Reads one step and leaves in at the start of the next. r.biparts must already have n - 3 rows of
// n; the tree gets a new buffer each time, as the receiver may have taken the last one.
void unpackstep(MemoryUnpacker& in, int n, int psteptreestrlen, StepResult& r) {
  const int words = (n + 31) / 32;
  std::vector<std::uint32_t> pattern(static_cast<std::size_t>(words));
  for (int row = 0; row < n - 3; row++) {
    in.read(pattern.data(), pattern.size() * sizeof(std::uint32_t));
    for (int t = 0; t < n; t++)
      r.biparts[row][t] = (pattern[static_cast<std::size_t>(t / 32)] >> (t % 32)) & 1u ? '.' : '*';
  }
  const std::uint32_t length = in.get<std::uint32_t>();
  // Checked before a buffer of that length is made.
  if (length > in.left()) throw PackingError("a tree beyond the end of its block");
  // A buffer as sprintfctree makes it.
  r.tree = cvector(std::max<std::size_t>(
                       static_cast<std::size_t>(std::max(psteptreestrlen, 0)), length + 1),
                   "step1 in new_cvector");
  in.read(r.tree.data(), length);
}

using BlockDone = std::function<void(std::uint64_t block, std::vector<unsigned char> bytes)>;

// Computes the steps of the blocks of `rank` in order on the executor's
// threads; hands over every block's bytes once all its steps are done, and
// polls the messages after every step taken back.
void stepblocks(const Executor& exec, const BlockPlan& plan, const StepInputs& in, int rank,
                int n, int fixedorder, int rootstart, const TaxonSubsets* ss, const BlockDone& done,
                const std::function<void()>& poll) {
  const std::vector<std::uint64_t> mine = plan.blocksof(rank);
  // Lists the steps of all the rank's blocks one after another, as runordered counts its items
  // from 0. With blocks of 3 steps, item 4 is the second step of the rank's second block.
  std::vector<std::uint64_t> steps;
  for (std::uint64_t b : mine)
    for (std::uint64_t i = 0; i < plan.blocklength(b); i++) steps.push_back(plan.blockstart(b) + i);
  if (steps.empty()) return;
  const int threads = exec.threads(steps.size());
  std::vector<StepWorker> workers(static_cast<std::size_t>(threads));
  // Each thread has a worker with an order of its own to write to; the subsets are shared.
  for (StepWorker& w : workers) {
    w.order = new_ivector(static_cast<std::size_t>(n));
    w.subsets = ss;
  }
  // Results wait in slots until their turn, so a slow step need not stop the other threads at
  // once: 8 threads have 32 slots.
  const std::size_t capacity = 4 * static_cast<std::size_t>(threads);
  std::vector<StepResult> results(capacity);
  // The split matrices are made once and filled again by each step that gets the slot.
  for (StepResult& r : results) r.biparts = new_cmatrix(n - 3, n);

  // The block being filled, the steps already in it and their bytes. They rely on results being
  // taken back one at a time in item order.
  std::size_t block = 0;
  std::uint64_t inblock = 0;
  std::vector<unsigned char> bytes;
  runordered(
      steps.size(), threads, capacity,
      [&](int worker, std::uint64_t item, std::size_t slot) {
        computestep(workers[static_cast<std::size_t>(worker)], in, steps[item], plan.total, n,
                    fixedorder, rootstart, results[slot]);
      },
      [&](std::uint64_t, std::size_t slot) {
        // This function leads to MPI calls through done and poll, so it must run on the thread
        // that started MPI: startranks asks for MPI_THREAD_FUNNELED.
        packstep(results[slot], n, bytes);
        // The tree is in bytes now, so its buffer need not stay until the slot is used again.
        results[slot].tree.reset();
        // With a block of 3 steps the third makes inblock 3, and the block is handed over and the
        // count begins again. The last block may be shorter, so its own length is asked for.
        if (++inblock == plan.blocklength(mine[block])) {
          done(mine[block], std::move(bytes));
          // The standard leaves a moved-from vector in an unspecified state; clear makes it empty
          // for the next block.
          bytes.clear();
          block++;
          inblock = 0;
        }
        poll();
      });
}

}  // namespace

void sharesteps(const Settings& s, Executor& exec, const QuartetStore& store, int psteptreestrlen,
                std::uint64_t first, std::uint64_t count, int n, int fixedorder, int rootstart,
                const TaxonSubsets* ss,
                const std::function<void(std::uint64_t step, StepResult& r)>& record) {
  RankSession& session = exec.ranks();
  // count is the end of the steps, not how many are left: from 200 to 1000 on 2 ranks, 800 / 128
  // gives blocks of 6. No block is larger than 64 steps.
  const BlockPlan plan = makeplan(first, count, 1, 64, session.size);
  MemoryPacker package;
  package.putstring(settingsimage(s, false));
  package.put<std::int32_t>(n);
  package.put<std::int32_t>(psteptreestrlen);
  package.put<std::int32_t>(fixedorder);
  package.put<std::int32_t>(rootstart);
  packplan(plan, package);
  package.put<std::int32_t>(ss != nullptr ? 1 : 0);
  if (ss != nullptr) packsubsets(*ss, n, package);
  // The other ranks wait in serveranks for this; the store's broadcast must follow, as steprankjob
  // expects it next.
  startjob(session, RANKJOB_STEPS, package.bytes);
  // Rank 0 sends the store: the buffer is only read.
  broadcastbytes(const_cast<unsigned char*>(store.quartetinfo.data()), store.quartetinfo.size());
  // Every rank makes its taxa's view of the quartets at the same time.
  const QuartetVotes votes =
      makequartetvotes(store, n, quartetvoteslimit(), exec.threads(plan.itemsof(0)));
  // The seed and the outgroup are the ones the other ranks read from the settings image, so a step
  // has the same inputs on every rank.
  const StepInputs inputs{store, votes, psteptreestrlen, s.outgroup, s.randseed};

  // One result is reused for all steps; record may take its tree, but must leave the split matrix
  // in place.
  StepResult r;
  r.biparts = new_cmatrix(n - 3, n);
  BlockGather gather(plan, [&](std::uint64_t b, const unsigned char* bytes, std::size_t size) {
    MemoryUnpacker in(bytes, size);
    for (std::uint64_t i = 0; i < plan.blocklength(b); i++) {
      unpackstep(in, n, psteptreestrlen, r);
      record(plan.blockstart(b) + i, r);
    }
    // Bytes left over mean that the sender packed a different number or size of steps.
    if (in.left() != 0) throw PackingError("a block of steps of the wrong size");
  });
  stepblocks(
      exec, plan, inputs, 0, n, fixedorder, rootstart, ss,
      [&](std::uint64_t b, std::vector<unsigned char> bytes) { gather.local(b, std::move(bytes)); },
      [&] { gather.poll(); });
  // By now stepblocks has handed over all of rank 0's blocks, as finish requires; what remains is
  // to wait for the other ranks.
  gather.finish();
  // Only now are the blocks of all ranks in, so that a later stop need not abort.
  endjob(session);
}

void steprankjob(Unpacker& package, int rank) {
  Settings& s = settings;
  // Overwrites this process's global settings, and must come before anything that depends on them.
  readsettingsimage(package.getstring(), s);
  const Executor exec;  // the threads of the settings received
  const int n = package.get<std::int32_t>();
  const int psteptreestrlen = package.get<std::int32_t>();
  const int fixedorder = package.get<std::int32_t>();
  const int rootstart = package.get<std::int32_t>();
  const BlockPlan plan = unpackplan(package);
  // Stays empty without guided orders; the workers hold a pointer to it, so it must outlive
  // stepblocks.
  TaxonSubsets subsets;
  const bool guided = package.get<std::int32_t>() != 0;
  if (guided) unpacksubsets(package, n, subsets);
  // The store's size is not sent: it follows from n on each rank and must equal rank 0's, or the
  // broadcasts would not match.
  QuartetStore store = callocquartets(n);
  broadcastbytes(store.quartetinfo.data(), store.quartetinfo.size());
  const QuartetVotes votes =
      makequartetvotes(store, n, quartetvoteslimit(), exec.threads(plan.itemsof(rank)));
  const StepInputs inputs{store, votes, psteptreestrlen, s.outgroup, s.randseed};

  BlockSend send;
  stepblocks(
      exec, plan, inputs, rank, n, fixedorder, rootstart, guided ? &subsets : nullptr,
      [&](std::uint64_t, std::vector<unsigned char> bytes) { send.send(std::move(bytes)); },
      [&] { send.poll(); });
  // Waits until the last blocks are sent before the rank goes back to wait for its next command.
  send.finish();
}

}  // namespace kw
