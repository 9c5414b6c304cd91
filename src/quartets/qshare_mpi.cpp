/*
 * Splits a run of quartet numbers into blocks, evaluates them on all ranks and brings the results
 * together on rank 0. sharequartets packs the job and then works on its own blocks through
 * evaluateblocks, while quartetrankjob unpacks the same job and does likewise for its rank. A
 * finished block travels as plain bytes, which the gathering callback turns back into quartets
 * from the block's number alone.
 */
#include "quartets/qshare.hpp"

#include <cstring>
#include <vector>

#include "base/settings.hpp"
#include "parallel/contextimage.hpp"
#include "parallel/ranks.hpp"
#include "parallel/settingsimage.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

namespace {

// Bytes per quartet in a block: its code, and its three log-likelihoods and
// three branch lengths when records are sent.
std::size_t stride(bool records) { return records ? 1 + sizeof(QuartetLklhds) : 1; }

using BlockDone = std::function<void(std::uint64_t block, std::vector<unsigned char> bytes)>;

// Evaluates the blocks of `rank` in order on a pool of the executor's
// threads; hands over every block's bytes once all its quartets are
// evaluated, and polls the messages after every batch taken back.
void evaluateblocks(Workspace& ws, const Executor& exec, const BlockPlan& plan, int rank,
                    int approx, int usebestq, bool records, const QuartetScorer& score,
                    const BlockDone& done, const std::function<void()>& poll) {
  // Filling and taking back keep separate positions in this list, so tasks may be filled ahead of
  // the results. Both walk it in the same order, and results must come back in the order filled,
  // or codes would land in the wrong block.
  const std::vector<std::uint64_t> mine = plan.blocksof(rank);
  const std::uint64_t count = plan.itemsof(rank);
  if (count == 0) return;
  QuartetPool pool(ws, exec.threads(count), approx, score);

  std::size_t fillblock = 0;  // the block being filled in, and how far
  std::uint64_t filled = 0;
  QuartetTask cursor;
  std::size_t takeblock = 0;  // the block being taken back
  std::vector<unsigned char> bytes;
  const std::size_t each = stride(records);
  pool.run(
      count,
      [&](std::uint64_t, std::size_t m, QuartetTask* tasks) {
        for (std::size_t i = 0; i < m; i++) {
          // Only a block's first quartet is computed from its number (number 5 gives 0, 1, 2, 4);
          // nextquartet steps on from there. A rank's blocks therefore need not be adjacent.
          if (filled == 0)
            num2quart(plan.blockstart(mine[fillblock]), &cursor.a, &cursor.b, &cursor.c, &cursor.d);
          tasks[i] = cursor;
          nextquartet(cursor);
          if (++filled == plan.blocklength(mine[fillblock])) {
            fillblock++;
            filled = 0;
          }
        }
      },
      [&](std::uint64_t, std::size_t m, const QuartetTask* tasks, const QuartetLklhds* results) {
        for (std::size_t i = 0; i < m; i++) {
          const QuartetTask& q = tasks[i];
          const QuartetLklhds& r = results[i];
          bytes.push_back(static_cast<unsigned char>(
              loglkl2weight(q.a, q.b, q.c, q.d, usebestq, r.l[0], r.l[1], r.l[2])));
          if (records) {
            const auto* p = reinterpret_cast<const unsigned char*>(&r);
            bytes.insert(bytes.end(), p, p + sizeof r);
          }
          // The byte count tells when a block is full: 64 quartets without records make 64 bytes.
          // A batch may end inside a block, and the rest is then appended by the next one.
          if (bytes.size() == each * plan.blocklength(mine[takeblock])) {
            done(mine[takeblock], std::move(bytes));
            // A moved-from vector has no specified content, so it is emptied before the next
            // block.
            bytes.clear();
            takeblock++;
          }
        }
        poll();
      });
}

}  // namespace

void sharequartets(const Settings& s, Workspace& ws, Executor& exec, std::uint64_t first,
                   std::uint64_t total, int approx, bool records, const QuartetScorer& score,
                   const QuartetTakeOne& take, const std::function<void()>& blockdone) {
  RankSession& session = exec.ranks();
  const BlockPlan plan = makeplan(first, total, 64, std::uint64_t{1} << 16, session.size);
  // quartetrankjob unpacks in exactly this order: settings, context, plan, approx, records.
  MemoryPacker package;
  package.putstring(settingsimage(s, false));
  packcontext(ws.ctx(), package);
  packplan(plan, package);
  package.put<std::int32_t>(approx);
  package.put<std::int32_t>(records ? 1 : 0);
  startjob(session, RANKJOB_QUARTETS, package.bytes);

  const std::size_t each = stride(records);
  BlockGather gather(plan, [&](std::uint64_t b, const unsigned char* bytes, std::size_t size) {
    const std::uint64_t n = plan.blocklength(b);
    // The size is checked before any quartet is handed on, so the loop cannot read past the block.
    if (size != n * each) throw PackingError("a block of quartets of the wrong size");
    QuartetTask q;
    num2quart(plan.blockstart(b), &q.a, &q.b, &q.c, &q.d);
    QuartetLklhds r;
    for (std::uint64_t i = 0; i < n; i++) {
      const unsigned char* p = bytes + i * each;
      // Copied rather than cast, because the record starts one byte after the code and may be
      // misaligned.
      if (records) std::memcpy(&r, p + 1, sizeof r);
      take(q, p[0], records ? &r : nullptr);
      nextquartet(q);
    }
    blockdone();
  });
  evaluateblocks(
      ws, exec, plan, 0, approx, s.usebestq_optn, records, score,
      [&](std::uint64_t b, std::vector<unsigned char> bytes) { gather.local(b, std::move(bytes)); },
      [&] { gather.poll(); });
  // If rank 0 has no quartets, evaluateblocks returns without polling and the gathering is left to
  // this call.
  gather.finish();
  endjob(session);
}

void quartetrankjob(Unpacker& package, int rank) {
  // The settings come first because the executor on the next line takes its threads from them.
  readsettingsimage(package.getstring(), settings);
  const Executor exec;  // the threads of the settings received
  std::unique_ptr<ContextCopy> copy = unpackcontext(package);
  const BlockPlan plan = unpackplan(package);
  const int approx = package.get<std::int32_t>();
  const bool records = package.get<std::int32_t>() != 0;
  // copy is declared earlier, so the context outlives the workspace built on it.
  Workspace ws(copy->context);
  BlockSend send;
  // The block number is not passed to send, so blocks must go out in the plan's order for this
  // rank, which evaluateblocks keeps.
  evaluateblocks(
      ws, exec, plan, rank, approx, settings.usebestq_optn, records, scorequartet,
      [&](std::uint64_t, std::vector<unsigned char> bytes) { send.send(std::move(bytes)); },
      [&] { send.poll(); });
  send.finish();
}

}  // namespace kw
