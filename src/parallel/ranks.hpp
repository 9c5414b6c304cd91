// The processes of a run started by mpirun (built with the MPI option only).
//
// Rank 0 runs the program as ever: it alone reads the input, runs the menu
// or the parameter file, draws from the main random stream and writes every
// file. The other ranks wait for jobs: rank 0 sends each of them the same
// package (the settings it settled and the data the job needs), and the
// items of the job, numbered first .. total-1, are shared out in blocks of
// consecutive items: block b to rank b mod (number of ranks). Each rank
// computes its blocks in order with its threads and sends the results of
// each block to rank 0, which takes all blocks back in block order. So rank
// 0 sees every item's result in item order, whatever the number of ranks.
//
// No rank waits for a block more than it has to: a rank sends a block while
// it computes the next ones, and rank 0 computes its own blocks and takes
// the others' back as they arrive. A rank at most AHEAD blocks in front of
// the one rank 0 takes next waits, which bounds what is held in memory. A
// rank that waits sleeps instead of spinning, so that idle ranks leave the
// processors to those at work.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "parallel/packing.hpp"
#include "parallel/ranksession.hpp"

namespace kw {

// Starts MPI when the environment shows that mpirun (or another MPI
// launcher) started the process, and gives this process its share of the
// machine's threads (settings.processthreads); otherwise the run is one
// process.
RankSession startranks(int* argc, char*** argv);

// At the end of rank 0: the other ranks are told to stop and MPI ends. When
// rank 0 ends with a job under way (an error in the middle of it), the
// whole run is aborted with its status instead.
void stopranks(const RankSession& session, int status);

// The jobs rank 0 gives out.
enum RankJob : int { RANKJOB_STOP = 0, RANKJOB_QUARTETS = 1, RANKJOB_STEPS = 2 };

// Ranks other than 0: runs the jobs of rank 0, each with the package rank 0
// sent, until rank 0 stops them. A job ends with the last of its blocks
// sent.
void serveranks(const std::function<void(int job, Unpacker& package)>& run);

// Rank 0: starts a job on every other rank with the given package; endjob
// when all its blocks are taken back.
void startjob(RankSession& session, int job, const std::vector<unsigned char>& package);
void endjob(RankSession& session);

// Every rank: a block of bytes that rank 0 holds, sent to all (in pieces
// of at most 1 GiB, MPI counts being ints).
void broadcastbytes(void* data, std::uint64_t size);

// Items first .. total-1 in blocks of blocksize (the last one shorter),
// block b for rank b mod ranks.
struct BlockPlan {
  std::uint64_t first = 0, total = 0, blocksize = 1;
  int ranks = 1;

  std::uint64_t blocks() const { return (total - first + blocksize - 1) / blocksize; }
  std::uint64_t blockstart(std::uint64_t b) const { return first + b * blocksize; }
  std::uint64_t blocklength(std::uint64_t b) const {
    return std::min(blocksize, total - blockstart(b));
  }
  int owner(std::uint64_t b) const { return static_cast<int>(b % static_cast<std::uint64_t>(ranks)); }
  // The blocks of rank r, in order, and their items.
  std::vector<std::uint64_t> blocksof(int r) const;
  std::uint64_t itemsof(int r) const;
};

// A plan for the items left among `ranks` ranks: about 64 blocks per rank,
// so that the ranks finish close together, of at least `least` items and at
// most `most`.
BlockPlan makeplan(std::uint64_t first, std::uint64_t total, std::uint64_t least,
                   std::uint64_t most, int ranks);

void packplan(const BlockPlan& p, Packer& out);
BlockPlan unpackplan(Unpacker& in);

// Rank 0's side of a job: the blocks taken back in block order, each handed
// to consume with its bytes, whether rank 0 computed it (local) or another
// rank sent it.
class BlockGather {
 public:
  using Consume = std::function<void(std::uint64_t block, const unsigned char* bytes,
                                     std::size_t size)>;
  BlockGather(const BlockPlan& plan, Consume consume);

  // A block rank 0 computed, in its order: takes back what can be taken,
  // and waits for other ranks while rank 0 is too far ahead of them.
  void local(std::uint64_t block, std::vector<unsigned char> bytes);
  // Takes back the blocks that have arrived, in order, and lets messages
  // under way progress; called often while rank 0 computes.
  void poll();
  // After rank 0's last block: takes back every block left.
  void finish();

 private:
  bool takenext(bool wait);  // takes the next block if it is there (or, with wait, when it is)

  BlockPlan plan_;
  Consume consume_;
  std::uint64_t next_ = 0;  // the next block to take back
  std::deque<std::pair<std::uint64_t, std::vector<unsigned char>>> mine_;
};

// The side of a rank other than 0: its blocks sent to rank 0 in order.
class BlockSend {
 public:
  ~BlockSend();
  // Starts sending one block; waits while too many are under way.
  void send(std::vector<unsigned char> bytes);
  // Lets the blocks under way progress (MPI moves a message only inside
  // its calls); called often while the rank computes.
  void poll();
  // Waits until every block is sent.
  void finish();

 private:
  void waitoldest();
  std::deque<std::pair<MPI_Request, std::vector<unsigned char>>> pending_;
};

}  // namespace kw
