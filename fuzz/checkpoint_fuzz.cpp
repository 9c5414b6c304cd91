// Fuzz target: the checkpoint reader and the readers of its sections, for
// the five taxa of a fixture under the settings of the seeds (default
// settings, random seed 4: 1000 puzzling steps, or likelihood mapping of all
// five quartets). The target makes the final hash of each input again, so
// that the fuzzer's changes reach the sections instead of failing the hash;
// what a section reader accepts is then used as the run uses it (the
// consensus of the split table, the list of trees written out, the quartet
// codes counted, the random stream unpacked and drawn from).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "consensus/splits.hpp"
#include "fuzzsupport.hpp"
#include "lmap/lmapdata.hpp"
#include "lmap/lmap.hpp"
#include "parallel/checkpoint.hpp"
#include "parallel/executor.hpp"
#include "puzzling/qpuzzle.hpp"
#include "puzzling/treelist.hpp"
#include "quartets/qeval.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

namespace {

// The fixture's alignment, read once.
kw::Alignment fixture;

std::string inputfile;
std::FILE* devnull = nullptr;

void removeinput() {
  std::remove(inputfile.c_str());
  rmdir(inputfile.substr(0, inputfile.rfind('/')).c_str());
}

// The random stream of the replay section, checked and unpacked as the
// analysis does when it begins.
void readreplay(const kw::CheckpointState& checkpoints) {
  std::unique_ptr<kw::Unpacker> in = checkpoints.resumesection("replay");
  if (!in) return;
  std::vector<char> stream;
  try {
    in->get<std::uint64_t>();
    const std::string packed = in->getstring();
    stream.assign(packed.begin(), packed.end());
  } catch (const kw::PackingError&) {
    return;
  }
  if (!kw::randstream.canunpack(stream)) return;
  kw::randstream.unpack(stream);
  kw::randstream.next();
}

void readsections(int n, kw::CheckpointState checkpoints) {
  readreplay(checkpoints);

  kw::Executor exec(1, std::move(checkpoints));
  kw::QuartetStore store = kw::callocquartets(n);
  const std::uint64_t quartets =
      exec.begin(kw::quartetplan(store, kw::numquarts(n), kw::settings, kw::settings.filenames))
          .first;
  kw::QuartetStats stats;
  kw::clearquartetstats(stats, n);
  kw::countdonequartets(stats, store, n, quartets, nullptr, fixture.Identif);

  kw::Consensus consensus;
  kw::initconsensus(consensus, n, kw::settings);
  kw::PStepTreeList psteptrees;
  psteptrees.psteptreestrlen = n * 4;
  exec.begin(kw::stepplan(consensus, psteptrees, kw::settings.Numtrial, n, kw::settings,
                          kw::settings.filenames));
  if (psteptrees.psteptreelist != nullptr)
    kw::fprintfsortedpstrees(devnull, fixture.Identif, psteptrees, 3);
  kw::freesplitscratch(consensus);
  kw::makeconsensus(consensus, kw::settings.Numtrial, nullptr);

  kw::ulimatrix counts = kw::new_qcountarray(n);
  exec.begin(kw::lmapplan(kw::numquarts(n), counts, std::make_shared<std::vector<char>>(),
                          kw::settings, kw::settings.filenames, kw::randstream));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  devnull = std::fopen("/dev/null", "w");
  kwfuzz::freshrun();
  fixture = kwfuzz::readfixture("brown5.dna.phy");
  char shm[] = "/dev/shm/kwfuzz-checkpoint-XXXXXX";
  char tmp[] = "/tmp/kwfuzz-checkpoint-XXXXXX";
  const char* dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) __builtin_trap();
  inputfile = std::string(dir) + "/input.ckp";
  std::atexit(removeinput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size >= 8) {
    const std::uint64_t h = kw::fnv1a(bytes.data(), size - 8);
    std::memcpy(bytes.data() + size - 8, &h, 8);
  }
  std::FILE* fp = std::fopen(inputfile.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::fclose(fp);

  kwfuzz::freshrun();
  kw::settings.checkpointoptions.checkpointname = inputfile;
  const int n = fixture.Maxspc;
  kwfuzz::answers([&] {
    kw::CheckpointState checkpoints;
    kw::randstream.init(checkpoints.resumeseed(-1));
    readsections(n, std::move(checkpoints));
  });
  return 0;
}
