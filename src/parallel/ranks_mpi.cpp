/*
 * Runs the MPI side of a run over several ranks: it starts and ends MPI, hands jobs from rank 0 to
 * the others, and brings blocks of results back in order. The other ranks loop in serveranks,
 * where each job arrives as a command and then a package, so every broadcast in startjob and
 * stopranks must meet its match there. A BlockPlan deals blocks out in turn; BlockSend ships a
 * rank's blocks in rising order and BlockGather consumes all blocks in rising order on rank 0.
 * Waiting goes through polling with naps.
 */
#include "parallel/ranks.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/settings.hpp"
#include "parallel/ordered.hpp"

namespace kw {

namespace {

constexpr int TAGBLOCK = 1;
// Blocks a rank may be ahead of the block rank 0 takes next.
constexpr std::size_t AHEAD = 8;

// Waits until done() holds, polling MPI: at once at first, then with naps
// that grow to a millisecond, so that a waiting rank leaves the processor
// to the others.
template <class F>
void waituntil(F&& done) {
  // The first failed poll is repeated at once, the second sleeps 20 microseconds, the third 40,
  // and from the 51st on each sleeps 1000.
  auto nap = std::chrono::microseconds(0);
  while (!done()) {
    if (nap.count() > 0) std::this_thread::sleep_for(nap);
    nap = std::min(std::chrono::microseconds(1000), nap + std::chrono::microseconds(20));
  }
}

void wait(MPI_Request& request) {
  waituntil([&] {
    int flag = 0;
    MPI_Test(&request, &flag, MPI_STATUS_IGNORE);
    return flag != 0;
  });
}

// The command of a job: its kind and the size of its package.
void broadcastcommand(std::int64_t command[2]) {
  // The broadcast is non-blocking so that wait can nap between polls. MPI does not match it with a
  // blocking MPI_Bcast, so all ranks must come through here.
  MPI_Request request;
  MPI_Ibcast(command, 2, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
  wait(request);
}

bool launchedbympi() {
  for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_RANK"})
    if (std::getenv(v) != nullptr) return true;
  return false;
}

}  // namespace

RankSession startranks(int* argc, char*** argv) {
  RankSession session;
  // Without a launcher's variable MPI is not started and the session keeps its defaults, rank 0 of
  // 1.
  if (!launchedbympi()) return session;
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  session.started = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &session.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &session.size);
  // A rank bound to some processors uses those; the ranks of a machine
  // that are not bound share its processors.
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int onnode = 1;
  MPI_Comm_size(node, &onnode);
  MPI_Comm_free(&node);
  const int machine = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t mask;
  const int bound = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : machine;
  // With 64 processors and 4 unbound ranks on the machine each rank gets 16 threads; a rank bound
  // to 8 of the 64 gets 8. The outer max gives one thread when hardware_concurrency reports 0 or
  // the ranks outnumber the processors.
  settings.processthreads =
      std::max(1, bound < machine ? bound : machine / std::max(onnode, 1));
  settings.ranksonmachine = std::max(onnode, 1);
  return session;
}

void stopranks(const RankSession& session, int status) {
  if (!session.started) return;
  // Ranks at a job are not waiting for a command, so a stop broadcast would not reach them in
  // serveranks; the whole run is aborted instead.
  if (session.jobunderway) MPI_Abort(MPI_COMM_WORLD, status);
  std::int64_t command[2] = {RANKJOB_STOP, 0};
  broadcastcommand(command);
  MPI_Finalize();
}

void serveranks(const std::function<void(int job, Unpacker& package)>& run) {
  for (;;) {
    // command[1] brings the package's size, so the buffer can be made before the bytes are
    // broadcast. A job must leave no broadcast unfinished, or the next command would be matched
    // with it.
    std::int64_t command[2] = {0, 0};
    broadcastcommand(command);
    if (command[0] == RANKJOB_STOP) break;
    std::vector<unsigned char> package(static_cast<std::size_t>(command[1]));
    broadcastbytes(package.data(), package.size());
    MemoryUnpacker in(package);
    run(static_cast<int>(command[0]), in);
  }
  MPI_Finalize();
}

void startjob(RankSession& session, int job, const std::vector<unsigned char>& package) {
  // Set before the first broadcast, so that a stop from here on aborts rather than sending a
  // second command.
  session.jobunderway = true;
  std::int64_t command[2] = {job, static_cast<std::int64_t>(package.size())};
  broadcastcommand(command);
  broadcastbytes(const_cast<unsigned char*>(package.data()), package.size());
}

// To be called once the results of all ranks are in; after it stopranks ends the ranks in order.
void endjob(RankSession& session) { session.jobunderway = false; }

void broadcastbytes(void* data, std::uint64_t size) {
  // MPI counts are ints, so large data goes in pieces of 2^30 bytes: 2.5 GiB takes three
  // broadcasts, the last of half a piece. All ranks must pass the same size, or their numbers of
  // broadcasts differ. Size 0 sends nothing.
  constexpr std::uint64_t PIECE = std::uint64_t{1} << 30;
  auto* p = static_cast<unsigned char*>(data);
  for (std::uint64_t done = 0; done < size; done += PIECE) {
    MPI_Request request;
    MPI_Ibcast(p + done, static_cast<int>(std::min(PIECE, size - done)), MPI_BYTE, 0, MPI_COMM_WORLD,
               &request);
    wait(request);
  }
}

std::vector<std::uint64_t> BlockPlan::blocksof(int r) const {
  std::vector<std::uint64_t> mine;
  // Blocks are dealt in turn: with 4 ranks, rank 1 has blocks 1, 5, 9 and so on. The list is
  // rising, the order in which BlockGather expects them.
  for (std::uint64_t b = static_cast<std::uint64_t>(r); b < blocks(); b += static_cast<std::uint64_t>(ranks))
    mine.push_back(b);
  return mine;
}

std::uint64_t BlockPlan::itemsof(int r) const {
  std::uint64_t n = 0;
  for (std::uint64_t b : blocksof(r)) n += blocklength(b);
  return n;
}

BlockPlan makeplan(std::uint64_t first, std::uint64_t total, std::uint64_t least,
                   std::uint64_t most, int ranks) {
  BlockPlan p;
  p.first = first;
  p.total = total;
  p.ranks = ranks;
  // About 64 blocks per rank: the ranks' last blocks end close together.
  const std::uint64_t share = (total - first) / (64 * static_cast<std::uint64_t>(p.ranks));
  p.blocksize = std::clamp(share, least, most);
  return p;
}

void packplan(const BlockPlan& p, Packer& out) {
  out.put(p.first);
  out.put(p.total);
  out.put(p.blocksize);
  out.put<std::int32_t>(p.ranks);
}

BlockPlan unpackplan(Unpacker& in) {
  BlockPlan p;
  p.first = in.get<std::uint64_t>();
  p.total = in.get<std::uint64_t>();
  p.blocksize = in.get<std::uint64_t>();
  p.ranks = in.get<std::int32_t>();
  return p;
}

BlockGather::BlockGather(const BlockPlan& plan, Consume consume)
    : plan_(plan), consume_(std::move(consume)) {}

// Consumes block next_ if it is there and returns whether it did. With wait it stays until another
// rank's block arrives, but it does not wait for a block of rank 0 itself.
bool BlockGather::takenext(bool wait) {
  if (next_ >= plan_.blocks()) return false;
  const int owner = plan_.owner(next_);
  if (owner == 0) {
    if (mine_.empty() || mine_.front().first != next_) return false;
    consume_(next_, mine_.front().second.data(), mine_.front().second.size());
    mine_.pop_front();
    next_++;
    return true;
  }
  MPI_Status status;
  int flag = 0;
  auto arrived = [&] {
    // The message carries no block number: messages from one rank with one tag arrive in the order
    // sent, so the owner's next message is its lowest block not yet taken.
    MPI_Iprobe(owner, TAGBLOCK, MPI_COMM_WORLD, &flag, &status);
    return flag != 0;
  };
  if (wait)
    waituntil(arrived);
  else if (!arrived())
    return false;
  int size = 0;
  // The probe leaves the message in place, so its size is known before the buffer is made.
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  MPI_Recv(bytes.data(), size, MPI_BYTE, owner, TAGBLOCK, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  consume_(next_, bytes.data(), bytes.size());
  next_++;
  return true;
}

void BlockGather::local(std::uint64_t block, std::vector<unsigned char> bytes) {
  // Own blocks must be handed over in rising order, since takenext looks at the front of mine_
  // alone.
  mine_.emplace_back(block, std::move(bytes));
  while (takenext(false)) {
  }
  // Too far ahead: the next block is another rank's.
  while (mine_.size() > AHEAD) takenext(true);
}

void BlockGather::poll() {
  while (takenext(false)) {
  }
}

// Call it only after all of rank 0's own blocks went through local; with one missing, takenext
// would return false again and again and this loop would not end.
void BlockGather::finish() {
  while (next_ < plan_.blocks()) takenext(true);
}

// MPI may still be reading the buffers in pending_, so they are not released before their sends
// are complete.
BlockSend::~BlockSend() { finish(); }

void BlockSend::send(std::vector<unsigned char> bytes) {
  while (pending_.size() >= AHEAD) waitoldest();
  // The bytes move into pending_ before the send starts, so that MPI reads from the buffer that is
  // kept until the request completes.
  pending_.emplace_back(MPI_REQUEST_NULL, std::move(bytes));
  auto& [request, data] = pending_.back();
  MPI_Isend(data.data(), static_cast<int>(data.size()), MPI_BYTE, 0, TAGBLOCK, MPI_COMM_WORLD,
            &request);
  poll();
}

void BlockSend::poll() {
  while (!pending_.empty()) {
    int flag = 0;
    MPI_Test(&pending_.front().first, &flag, MPI_STATUS_IGNORE);
    // Stops at the first unfinished send, so buffers are released in the order sent even if a
    // later one is done.
    if (flag == 0) break;
    pending_.pop_front();
  }
}

void BlockSend::waitoldest() {
  wait(pending_.front().first);
  pending_.pop_front();
}

void BlockSend::finish() {
  while (!pending_.empty()) waitoldest();
}

}  // namespace kw
