// Checkpoints: what a long run has done so far, written now and then to a
// file, so that the run, killed, resumes where the file leaves it when it is
// started again with the same command.
//
// The file is written whole to FILE.tmp in the same folder, flushed to disk
// (fsync) and renamed to FILE, so FILE is always a complete checkpoint: the
// one before, or the new one. Its layout, every number in the machine's own
// byte order (as the binary quartet file):
//
//   8 bytes   "KWCKPT\r\n"
//   u32       format version (1)
//   bytes     the payloads of the sections, one after another
//   directory u32 number of sections; per section: its tag (a string:
//             u64 length, then the characters), u64 offset of its payload
//             from the start of the file, u64 length of its payload
//   u64       offset of the directory
//   u64       FNV-1a hash (64 bits) of every byte before it
//
// The sections, each a sequence of the values of packing.hpp:
//   "run"       i32 random seed; string settings image (settingsimage.hpp);
//               u32 number of input files, per file: string role, string
//               name, u64 size, u64 FNV-1a hash of its bytes.
//   "replay"    u64 hash of what the run settled before its analysis (the
//               settings with the estimated parameters, the model, the site
//               patterns and the distances); string the main random stream,
//               packed (pack_rng) as the analysis began.
//   "quartets"  quartet evaluation: u64 quartets done (in quartet order),
//               u64 all quartets; the bytes of the quartet store that hold
//               the codes of the quartets done; u64 length of the quartet
//               log-likelihood file written so far.
//   "steps"     puzzling steps: u64 steps done, u64 all steps; the split
//               table; the list of distinct trees; u64 lengths of the
//               chronological tree list and of the file of all trees.
//   "lmap"      likelihood mapping: u64 quartets done, u64 all; string the
//               main stream packed where the next quartet is drawn; the
//               counters; u64 lengths of the EPS and SVG diagrams so far.
// The analyses write and read their own sections (through the phases of the
// executor); the formats of the sections are with their code.
//
// A resumed run reads the files again and redoes what comes before the
// analysis (it is short and writes the same files again); the random seed
// comes from the checkpoint. The settings, the input files and what the run
// settled before its analysis must be those of the checkpoint, or the run
// stops with "Unable to proceed (...)". Files that the analysis appends to
// (lists of trees, quartet likelihoods, diagrams) are cut back to the length
// that the checkpoint recorded and continued. When the run ends normally it
// removes the checkpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/settings.hpp"
#include "likelihood/context.hpp"
#include "parallel/packing.hpp"

namespace kw {

// What a run knows of its checkpoints: the checkpoint read at the start (when
// resuming) and the sections of those it writes. The run makes one at its
// start and hands it to its executor, which owns it from the analysis on.
class CheckpointState {
 public:
  // Whether this run writes checkpoints.
  bool checkpointing() const;

  // At the start of the run, before the random stream is made: reads the
  // checkpoint when its file exists (a damaged or foreign file stops the
  // run) and returns the seed to use: the checkpoint's, or the given one when
  // there is no checkpoint. A seed given with -randseed must be the
  // checkpoint's.
  int resumeseed(int seed);

  // Whether a checkpoint was read at the start.
  bool resuming() const { return resumed; }

  // Once the settings are settled: when resuming, the settings and the input
  // files must be those of the checkpoint (the run stops otherwise). Records
  // both for the checkpoints this run writes.
  void checkresume();

  // The analysis begins: records what the run settled before it (the
  // settings, ctx's model, site patterns and distances) and packs the main
  // random stream. When resuming, both must be those of the checkpoint (the
  // run stops otherwise) and the stream is restored from it. Starts the
  // interval of the first checkpoint.
  void beginanalysis(const EngineContext& ctx);

  // The section tag of every checkpoint from now on, written by writer (a
  // later call for the same tag replaces it).
  using SectionWriter = std::function<void(Packer&)>;
  void setsection(const std::string& tag, SectionWriter writer);

  // The payload of section tag of the checkpoint read at the start; null
  // when not resuming or when it has no such section.
  std::unique_ptr<Unpacker> resumesection(const std::string& tag) const;

  // Whether a checkpoint is due: checkpoints are on and the interval has
  // passed since the last one (or since the analysis began).
  bool checkpointdue() const;

  // Writes a checkpoint of every section now. A checkpoint that cannot be
  // written is reported with a warning (once per cause); the run goes on.
  void writecheckpoint();

  // At the normal end of the run: removes the checkpoint file.
  void removecheckpoint() const;

  // Test hook: with KW_KILL_AT=event:count in the environment, the process
  // kills itself (SIGKILL, as a queue system does) when `event` reaches
  // `count`: "quartets", "steps" and "trees" when that many quartets,
  // puzzling steps or user trees are done, "checkpoint" right after the
  // count-th checkpoint of this run, "writing" while it is written (complete
  // but not yet renamed). With KW_KILL_AT=event:count:TERM (or :INT) it sends
  // itself SIGTERM (or SIGINT) once instead, as a user or a queue system
  // stopping it would.
  void killpoint(const char* event, std::uint64_t count);

  // At the end of a block of work: when SIGINT or SIGTERM was caught, writes
  // a checkpoint (when checkpoints are on and `consistent`, that is what the
  // sections describe is whole here), ends standard output with
  // interruptedline() and stops the run with status 128 + the signal (130,
  // 143). The driver adds the line to the report.
  void stopifinterrupted(bool consistent = true);

 private:
  // One input file as a checkpoint identifies it.
  struct InputDigest {
    std::string role, name;
    std::uint64_t size = 0, hash = 0;
    bool operator==(const InputDigest&) const = default;
  };
  // Where a section's payload lies in the checkpoint read at the start.
  struct SectionPlace {
    std::uint64_t offset = 0, length = 0;
  };
  // The event and count of KW_KILL_AT.
  struct KillAt {
    std::string event;
    std::uint64_t count = 0;
    int sig = 0;
    bool sent = false;  // SIGINT or SIGTERM sent already
  };

  static InputDigest digest(const char* role, const std::string& name);
  static std::vector<InputDigest> inputdigests();
  static KillAt killatof(const char* value);
  void readcheckpoint(std::FILE* fp);

  // The checkpoint read at the start.
  bool resumed = false;
  int resumedseed = 0;
  std::string resumedsettings;  // the image of its settings
  std::vector<InputDigest> resumedinputs;
  std::map<std::string, SectionPlace> sections;

  // This run's checkpoints.
  std::vector<std::pair<std::string, SectionWriter>> writers;
  std::chrono::steady_clock::time_point last;
  std::uint64_t checkpointswritten = 0;
  std::set<std::pair<std::string, int>> warned;  // causes of failed checkpoints told so far
  KillAt killat = killatof(std::getenv("KW_KILL_AT"));
};

// The length of a file the analysis appends to, for a checkpoint: the
// output out flushed to disk when it is open (a failed write to it stops
// the run, as closefile does), else the file's size.
std::uint64_t appendedlength(const Output* out, const std::string& name);

// Opens the file name for appending (with the given purpose, as
// openfiletoappend) after cutting it back to length bytes, the length a
// checkpoint recorded; a file that is missing or shorter stops the run.
Output reopenappend(std::string& name, std::uint64_t length, const char* purpose);

// Damaged data in a section being read: stops the run.
[[noreturn]] void damagedcheckpoint();

// The line that ends standard output and the report of an interrupted run:
// the signal, and how the run is resumed (from the checkpoint file, when
// there is one) or started again.
std::string interruptedline();

}  // namespace kw
