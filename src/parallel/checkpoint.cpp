/*
 * Turns the state of a long run into a file of tagged sections and reads it back. On resuming,
 * resumeseed loads the directory and the run section, checkresume compares settings and input
 * files, and beginanalysis compares a hash of the prepared data and restores the random stream;
 * they must be called in that order, because each relies on what the one before stored. Writing is
 * driven by callbacks: setsection registers a writer for a tag, and writecheckpoint runs the
 * registered writers in turn through a hashing, buffered packer. A mismatch or damage met while
 * resuming ends the run, whereas a checkpoint that fails to be written gives only a warning.
 */
#include "parallel/checkpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/interrupt.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "parallel/settingsimage.hpp"

namespace kw {

namespace {

constexpr char MAGIC[8] = {'K', 'W', 'C', 'K', 'P', 'T', '\r', '\n'};
// readcheckpoint accepts this number alone, so a change to the layout of the file or of a section
// needs a new one; otherwise old files would be read with the wrong meaning.
constexpr std::uint32_t VERSION = 1;

[[noreturn]] void unable(const std::string& why) {
  std::printf("\n\n\nUnable to proceed (checkpoint file %s %s)\n\n\n",
              settings.checkpointoptions.checkpointname.c_str(), why.c_str());
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

// Writes to a file descriptor through a buffer, hashing every byte.
class FilePacker : public Packer {
 public:
  explicit FilePacker(int fd) : fd_(fd) { buffer_.reserve(BUFFER); }
  ~FilePacker() override = default;
  void write(const void* data, std::size_t size) override {
    // The hash and count run ahead of the file: they include bytes still in the buffer. That lets
    // writecheckpoint use count as a file offset without flushing first.
    hash = fnv1a(data, size, hash);
    count += size;
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const std::size_t n = std::min(size, BUFFER - buffer_.size());
      buffer_.insert(buffer_.end(), p, p + n);
      p += n;
      size -= n;
      // The result can be ignored here because a failure is remembered in ok_ and error_, and the
      // final flush in writecheckpoint reports it.
      if (buffer_.size() == BUFFER) flush();
    }
  }
  // Writes what is buffered; false (errno set) on a failure, now or before.
  bool flush() {
    const unsigned char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (ok_ && left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      // A signal caught during the write is not a failure; the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        // A write that returns 0 need not set errno, so EIO stands in to give the warning a cause.
        error_ = errno != 0 ? errno : EIO;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // The buffer is emptied even after a failure. If it stayed full, write would compute n as 0
    // and loop forever.
    buffer_.clear();
    // Later calls may have changed errno since the failing write, so the first cause is put back
    // for the caller's message.
    if (!ok_) errno = error_;
    return ok_;
  }
  std::uint64_t hash = FNVBASIS;
  std::uint64_t count = 0;  // bytes written

 private:
  static constexpr std::size_t BUFFER = std::size_t{1} << 20;
  int fd_;
  std::vector<unsigned char> buffer_;
  bool ok_ = true;
  int error_ = 0;
};

// Reads length bytes of an open file from its current position.
class FileUnpacker : public Unpacker {
 public:
  FileUnpacker(std::FILE* fp, std::uint64_t length) : fp_(fp), left_(length) {}
  ~FileUnpacker() override { std::fclose(fp_); }
  void read(void* data, std::size_t size) override {
    if (size > left_ || std::fread(data, 1, size, fp_) != size)
      throw PackingError("read beyond the end of the section");
    left_ -= size;
  }
  std::uint64_t left() const override { return left_; }

 private:
  std::FILE* fp_;
  std::uint64_t left_;
};

// Hashes from the current position and leaves the file just after the last byte hashed;
// readcheckpoint relies on this to read the stored hash next.
std::uint64_t hashfile(std::FILE* fp, std::uint64_t length) {
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  std::uint64_t h = FNVBASIS;
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    if (std::fread(buffer.data(), 1, n, fp) != n) throw PackingError("short file");
    // Each block continues from the hash of the one before, so the result does not depend on the
    // block size and equals what FilePacker computes over writes of other sizes.
    h = fnv1a(buffer.data(), n, h);
    length -= n;
  }
  return h;
}

}  // namespace

// The size and hash of an input file; size UINT64_MAX when it cannot be read.
CheckpointState::InputDigest CheckpointState::digest(const char* role, const std::string& name) {
  // These values stay when the file cannot be opened or read to its end: hashfile throws before
  // either hash or size is assigned, so no half-filled digest results.
  InputDigest d{role, name, UINT64_MAX, 0};
  std::FILE* fp = std::fopen(name.c_str(), "rb");
  if (fp == nullptr) return d;
  struct stat st {};
  if (fstat(fileno(fp), &st) == 0) {
    try {
      d.hash = hashfile(fp, static_cast<std::uint64_t>(st.st_size));
      d.size = static_cast<std::uint64_t>(st.st_size);
    } catch (const PackingError&) {
    }
  }
  std::fclose(fp);
  return d;
}

// The input files the run reads, as the settings say.
std::vector<CheckpointState::InputDigest> CheckpointState::inputdigests() {
  const Settings& s = settings;
  FileNames& f = settings.filenames;
  // The order is fixed, since checkresume compares the lists entry by entry. The name is part of
  // each entry, so the same bytes under another name count as a different file.
  std::vector<InputDigest> in{digest("alignment", f.infilename)};
  if (s.kwadrixmode == 1 || s.kwadrixmode == 2) in.push_back(digest("user tree", f.intreename));
  if (s.readquart_optn && !s.savequart_optn) in.push_back(digest("quartet", f.outallquartname));
  if (s.readsubset_optn) in.push_back(digest("taxon subset", f.insubsetmatrname));
  return in;
}

// Reads the checkpoint file fp (which it closes): the hash of the whole,
// the directory of the sections, and the run section.
void CheckpointState::readcheckpoint(std::FILE* fp) {
  sections.clear();
  resumedinputs.clear();
  std::uint64_t size = 0, at = 0;
  try {
    struct stat st {};
    if (fstat(fileno(fp), &st) != 0) throw PackingError("no size");
    size = static_cast<std::uint64_t>(st.st_size);
    // The smallest possible file has 32 bytes: 12 of magic and version, a 4-byte section count,
    // and 8 each for the directory offset and the hash. Passing this test also keeps size - 8 and
    // size - 16 from wrapping around.
    if (size < sizeof MAGIC + 4 + 4 + 16) throw PackingError("too short");
    const std::uint64_t h = hashfile(fp, size - 8);
    std::uint64_t stored = 0;
    if (std::fread(&stored, 8, 1, fp) != 1 || stored != h) throw PackingError("hash");
    // The header, and the directory's offset: the last number before the hash.
    std::rewind(fp);
    char magic[sizeof MAGIC];
    std::uint32_t version = 0;
    if (std::fread(magic, sizeof magic, 1, fp) != 1 || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0 ||
        std::fread(&version, 4, 1, fp) != 1 || version != VERSION)
      throw PackingError("not a checkpoint");
    if (std::fseek(fp, static_cast<long>(size - 16), SEEK_SET) != 0 || std::fread(&at, 8, 1, fp) != 1 ||
        at < sizeof MAGIC + 4 || at > size - 16 ||
        std::fseek(fp, static_cast<long>(at), SEEK_SET) != 0)
      throw PackingError("no directory");
  } catch (const PackingError&) {
    std::fclose(fp);
    throw;
  }
  // The directory fills the space between its offset and the last 16 bytes. In a file of 32 bytes
  // with at = 12, that leaves 4 bytes, just the count.
  FileUnpacker directory(fp, size - 16 - at);
  const std::uint32_t count = directory.get<std::uint32_t>();
  for (std::uint32_t i = 0; i < count; i++) {
    const std::string tag = directory.getstring();
    const std::uint64_t offset = directory.get<std::uint64_t>();
    const std::uint64_t length = directory.get<std::uint64_t>();
    // The comparison avoids offset + length, which could overflow with a damaged number. With at =
    // 100 and offset = 40, a length up to 60 passes; testing offset > at first keeps the
    // subtraction from wrapping.
    if (offset < sizeof MAGIC + 4 || offset > at || length > at - offset)
      throw PackingError("section outside the file");
    sections[tag] = {offset, length};
  }
  if (directory.left() != 0) throw PackingError("bytes after the directory");

  std::unique_ptr<Unpacker> run = resumesection("run");
  if (!run) throw PackingError("no run section");
  resumedseed = run->get<std::int32_t>();
  resumedsettings = run->getstring();
  const std::uint32_t inputs = run->get<std::uint32_t>();
  for (std::uint32_t i = 0; i < inputs; i++) {
    InputDigest d;
    d.role = run->getstring();
    d.name = run->getstring();
    d.size = run->get<std::uint64_t>();
    d.hash = run->get<std::uint64_t>();
    resumedinputs.push_back(std::move(d));
  }
}

namespace {

// A template because InputDigest is a private type of CheckpointState, which this free function
// could not name. The order of the fields must match the reading at the end of readcheckpoint.
template <class Digests>
void writerunsection(Packer& out, int seed, const std::string& image, const Digests& inputs) {
  out.put<std::int32_t>(seed);
  out.putstring(image);
  out.put<std::uint32_t>(static_cast<std::uint32_t>(inputs.size()));
  for (const auto& d : inputs) {
    out.putstring(d.role);
    out.putstring(d.name);
    out.put<std::uint64_t>(d.size);
    out.put<std::uint64_t>(d.hash);
  }
}

// What the run settled before its analysis, as one hash.
std::uint64_t replayhash(const EngineContext& c) {
  std::uint64_t h = FNVBASIS;
  auto add = [&h](const void* p, std::size_t n) { h = fnv1a(p, n, h); };
  const std::string image = settingsimage(settings, true);
  add(image.data(), image.size());
  const int sizes[] = {c.tpmradix, c.doublets, c.numcats, c.sites.Maxspc, c.sites.Maxsite,
                       c.sites.Numptrn};
  add(sizes, sizeof sizes);
  add(&c.fracinv, sizeof c.fracinv);
  add(c.Freqtpm.data(), c.Freqtpm.size() * sizeof(double));
  add(c.Eval.data(), c.Eval.size() * sizeof(double));
  add(c.Evec.data(), c.Evec.rows() * c.Evec.cols() * sizeof(double));
  add(c.Ievc.data(), c.Ievc.rows() * c.Ievc.cols() * sizeof(double));
  add(c.Rates.data(), c.Rates.size() * sizeof(double));
  const std::size_t taxa = static_cast<std::size_t>(c.sites.Maxspc);
  const std::size_t numptrn = static_cast<std::size_t>(c.sites.Numptrn);
  add(c.sites.Seqpat->data(), taxa * numptrn);
  add(c.sites.Weight, numptrn * sizeof(int));
  add(c.sites.constpat, numptrn * sizeof(int));
  add(c.Distanmat->data(), taxa * taxa * sizeof(double));
  return h;
}

}  // namespace

// For example, "steps:500:TERM" gives event "steps", count 500 and SIGTERM, while "steps:500"
// keeps SIGKILL. Without a value or a colon the event stays empty, which switches killpoint off.
CheckpointState::KillAt CheckpointState::killatof(const char* v) {
  KillAt at;
  if (v == nullptr) return at;
  const char* colon = std::strchr(v, ':');
  if (colon == nullptr) return at;
  at.event.assign(v, colon);
  char* end = nullptr;
  at.count = std::strtoull(colon + 1, &end, 10);
  at.sig = SIGKILL;
  if (std::strcmp(end, ":TERM") == 0) at.sig = SIGTERM;
  if (std::strcmp(end, ":INT") == 0) at.sig = SIGINT;
  return at;
}

bool CheckpointState::checkpointing() const {
  return !settings.checkpointoptions.checkpointname.empty();
}

int CheckpointState::resumeseed(int seed) {
  if (!checkpointing()) return seed;
  const std::string& name = settings.checkpointoptions.checkpointname;
  std::FILE* fp = std::fopen(name.c_str(), "rb");
  if (fp == nullptr) {
    // Only a missing file means a fresh start. Any other error stops the run, since going on would
    // later replace a checkpoint that exists but could not be opened.
    if (errno == ENOENT) return seed;  // a fresh run
    unable("cannot be read (" + std::string(std::strerror(errno)) + ")");
  }
  try {
    readcheckpoint(fp);
  } catch (const PackingError&) {
    damagedcheckpoint();
  }
  resumed = true;
  // A negative seed means that none was asked for, so the one in the checkpoint is taken without
  // complaint.
  if (seed >= 0 && seed != resumedseed)
    unable("was written with random seed " + std::to_string(resumedseed) + ", not " +
           std::to_string(seed));
  return resumedseed;
}

void CheckpointState::checkresume() {
  if (!checkpointing()) return;
  const std::string image = settingsimage(settings, true);
  const std::vector<InputDigest> inputs = inputdigests();
  if (resumed) {
    const std::string difference = firstdifference(resumedsettings, image);
    if (!difference.empty()) unable("was written with other settings (" + difference + ")");
    if (inputs.size() != resumedinputs.size()) unable("was written for other input files");
    for (std::size_t i = 0; i < inputs.size(); i++)
      if (!(inputs[i] == resumedinputs[i]))
        unable("was written for other input: the " + inputs[i].role + " file " + inputs[i].name +
               " is not the same");
  }
  // The seed is taken from the settings, so the value resumeseed returned must have been stored
  // there by now; a later resume would otherwise start from another seed.
  const int seed = settings.randseed;
  // The writer runs long after this function has returned, so it holds copies. Every checkpoint of
  // the run then carries the same values, even if the settings change during the analysis.
  setsection("run", [seed, image, inputs](Packer& out) { writerunsection(out, seed, image, inputs); });
}

void CheckpointState::beginanalysis(const EngineContext& ctx) {
  if (!checkpointing()) return;
  const std::uint64_t h = replayhash(ctx);
  if (resumed) {
    std::unique_ptr<Unpacker> in = resumesection("replay");
    std::vector<char> stream;
    try {
      if (!in || in->get<std::uint64_t>() != h)
        unable("does not match this run: the parameters, distances or data settled before the "
               "analysis differ");
      const std::string packed = in->getstring();
      stream.assign(packed.begin(), packed.end());
      // The packed stream is tested before it is used, and bytes left over count as damage too, so
      // randstream is untouched unless the whole section makes sense.
      if (!randstream.canunpack(stream) || in->left() != 0) damagedcheckpoint();
    } catch (const PackingError&) {
      damagedcheckpoint();
    }
    randstream.unpack(stream);
    std::printf("Resuming the run from checkpoint file %s\n",
                settings.checkpointoptions.checkpointname.c_str());
  }
  // Packed after the restore, so the checkpoints of a resumed run carry the same starting stream
  // as the one it came from, and a run can be resumed repeatedly.
  const std::vector<char> packed = randstream.pack();
  setsection("replay", [h, packed](Packer& out) {
    out.put<std::uint64_t>(h);
    out.putstring(std::string_view(packed.data(), packed.size()));
  });
  last = std::chrono::steady_clock::now();
}

void CheckpointState::setsection(const std::string& tag, SectionWriter writer) {
  // A replaced writer keeps its place, and a tag occurs once, so the directory never lists the
  // same section twice.
  for (auto& [t, w] : writers)
    if (t == tag) {
      w = std::move(writer);
      return;
    }
  writers.emplace_back(tag, std::move(writer));
}

std::unique_ptr<Unpacker> CheckpointState::resumesection(const std::string& tag) const {
  auto it = sections.find(tag);
  if (it == sections.end()) return nullptr;
  // Each call opens the file anew, so several sections can be read side by side, each with its own
  // position.
  std::FILE* fp = std::fopen(settings.checkpointoptions.checkpointname.c_str(), "rb");
  if (fp == nullptr ||
      std::fseek(fp, static_cast<long>(it->second.offset), SEEK_SET) != 0) {
    if (fp != nullptr) std::fclose(fp);
    unable("cannot be read again");
  }
  return std::make_unique<FileUnpacker>(fp, it->second.length);
}

// Meaningful only after beginanalysis, which sets the starting time.
bool CheckpointState::checkpointdue() const {
  if (!checkpointing()) return false;
  const auto elapsed = std::chrono::steady_clock::now() - last;
  return elapsed >= std::chrono::seconds(settings.checkpointoptions.checkpointinterval);
}

void CheckpointState::writecheckpoint() {
  if (!checkpointing()) return;
  const std::string& name = settings.checkpointoptions.checkpointname;
  const std::string tmp = name + ".tmp";
  // Each cause is told once: a full disk would repeat it at every block.
  auto fail = [&](const char* what) {
    // Saved first, because the set insertion and the printing below may change errno.
    const int error = errno;
    if (!warned.emplace(what, error).second) return;
    std::fprintf(stderr, "WARNING: checkpoint file %s not written (%s: %s)\n", name.c_str(), what,
                 std::strerror(error));
  };
  // O_TRUNC discards what an earlier, interrupted write may have left under this name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail("open");
  FilePacker out(fd);
  out.write(MAGIC, sizeof MAGIC);
  out.put<std::uint32_t>(VERSION);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> places;  // offset, length
  for (const auto& section : writers) {
    // The first section starts at offset 12, right after the magic and version. If its writer puts
    // 100 bytes, the next one starts at 112.
    const std::uint64_t offset = out.count;
    section.second(out);
    places.emplace_back(offset, out.count - offset);
  }
  const std::uint64_t directory = out.count;
  out.put<std::uint32_t>(static_cast<std::uint32_t>(writers.size()));
  for (std::size_t i = 0; i < places.size(); i++) {
    out.putstring(writers[i].first);
    out.put<std::uint64_t>(places[i].first);
    out.put<std::uint64_t>(places[i].second);
  }
  out.put<std::uint64_t>(directory);
  // Copied before it is written, because writing the hash changes out.hash. It therefore covers
  // everything but itself, as readcheckpoint expects.
  const std::uint64_t hash = out.hash;
  out.put<std::uint64_t>(hash);
  const bool written = out.flush();
  // The data must be on disk before the rename; otherwise a crash could leave the final name on a
  // file whose contents never arrived.
  if (!written || ::fsync(fd) != 0) {
    // Comes before close and unlink, which could overwrite errno. The previous checkpoint is still
    // in place under its own name.
    fail("write");
    ::close(fd);
    ::unlink(tmp.c_str());
    return;
  }
  ::close(fd);
  checkpointswritten++;
  killpoint("writing", checkpointswritten);
  if (std::rename(tmp.c_str(), name.c_str()) != 0) return fail("rename");
  // The rename itself reaches the disk with the folder.
  const std::size_t slash = name.rfind('/');
  // For "runs/a.ckpt" this is "runs/", for "a.ckpt" it is ".", and for "/a.ckpt" keeping the slash
  // gives "/" rather than an empty name.
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // The failure paths return before this, so a failed checkpoint stays due and is tried again at
  // the next check. The time spent writing does not count towards the next interval.
  last = std::chrono::steady_clock::now();
  killpoint("checkpoint", checkpointswritten);
}

void CheckpointState::removecheckpoint() const {
  if (!checkpointing()) return;
  std::remove(settings.checkpointoptions.checkpointname.c_str());
  // The temporary file can remain from a run killed while writing or from a rename that failed.
  std::remove((settings.checkpointoptions.checkpointname + ".tmp").c_str());
}

std::uint64_t appendedlength(const Output* out, const std::string& name) {
  if (out != nullptr && out->isopen()) {
    checkwritten(*out);  // a checkpoint never records what did not reach the file
    ::fsync(fileno(out->fp()));
    const long at = std::ftell(out->fp());
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
  }
  struct stat st {};
  // A file that does not exist yet counts as having length 0.
  return ::stat(name.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

Output reopenappend(std::string& name, std::uint64_t length, const char* purpose) {
  struct stat st {};
  // The length is tested first because truncate would lengthen a shorter file with zero bytes. A
  // file of 620 bytes with 500 recorded loses its last 120, which the resumed analysis produces
  // again.
  if (::stat(name.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < length ||
      ::truncate(name.c_str(), static_cast<off_t>(length)) != 0)
    unable("does not match the file " + name + ": it is missing or shorter than recorded");
  return openfiletoappend(name, purpose, settings.stdinput_fp);
}

void damagedcheckpoint() { unable("is damaged or not a checkpoint"); }

void CheckpointState::killpoint(const char* event, std::uint64_t count) {
  const KillAt& at = killat;
  // Reaching or passing the count triggers it, since work done in blocks may jump over the exact
  // number.
  if (at.event.empty() || at.event != event || count < at.count) return;
  // SIGINT and SIGTERM are sent once, as a user or a queue system would.
  if (at.sig == SIGKILL || !at.sent) std::raise(at.sig);
  killat.sent = true;
}

std::string interruptedline() {
  const std::string sig = signalname(interruptsignal());
  const std::string& name = settings.checkpointoptions.checkpointname;
  // The file is looked for because a run with checkpoints on may be stopped before its first one
  // was written.
  if (!name.empty() && std::filesystem::exists(name))
    return "Run interrupted (" + sig + "): not finished. The same command resumes it from " +
           "checkpoint file " + name + ".";
  return "Run interrupted (" + sig + "): not finished, and no checkpoint to resume from. " +
         "The same command starts it again (with -checkpoint=FILE a run can be resumed).";
}

void CheckpointState::stopifinterrupted(bool consistent) {
  const int sig = interruptsignal();
  if (sig == 0) return;
  // When the state is not consistent, nothing is written, and an earlier checkpoint remains the
  // one to resume from.
  if (consistent) writecheckpoint();
  std::fflush(nullptr);
  std::printf("\n\n%s\n", interruptedline().c_str());
  kw_exit(128 + sig, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

}  // namespace kw
