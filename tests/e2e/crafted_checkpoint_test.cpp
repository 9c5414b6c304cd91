// Crafted checkpoints: a checkpoint of a killed run whose sections are
// changed and whose hash is made again to match, so that only the checks of
// the sections' contents stand between it and the resumed run. Every count
// or index beyond what the run allows, and every table that no run could
// have made, stops the run with the damaged-checkpoint message; the same
// checkpoint unchanged (hash made again) resumes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/runfiles.hpp"
#include "parallel/packing.hpp"
#include "support.hpp"

namespace {

using kwtest::contains;
using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;

// A checkpoint's bytes with the places of its sections (from its directory).
struct Checkpoint {
  std::string bytes;
  std::map<std::string, std::uint64_t> offset;  // of each section's payload

  explicit Checkpoint(std::string b) : bytes(std::move(b)) {
    std::uint64_t at = number<std::uint64_t>(bytes.size() - 16);
    const std::uint32_t count = number<std::uint32_t>(at);
    at += 4;
    for (std::uint32_t i = 0; i < count; i++) {
      const std::uint64_t length = number<std::uint64_t>(at);
      const std::string tag = bytes.substr(at + 8, length);
      at += 8 + length;
      offset[tag] = number<std::uint64_t>(at);
      at += 16;
    }
  }
  template <class T>
  T number(std::uint64_t at) const {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
  template <class T>
  void set(const std::string& tag, std::uint64_t at, T value) {
    std::memcpy(bytes.data() + offset.at(tag) + at, &value, sizeof value);
  }
  template <class T>
  T get(const std::string& tag, std::uint64_t at) const {
    return number<T>(offset.at(tag) + at);
  }
  // The file with its hash made again over the changed bytes.
  std::string rehashed() const {
    std::string b = bytes;
    const std::uint64_t h = kw::fnv1a(b.data(), b.size() - 8);
    std::memcpy(b.data() + b.size() - 8, &h, 8);
    return b;
  }
};

struct Analysis {
  const char* keys;
  std::vector<std::string> options;
  const char* killat;
};

// lungfish17: 17 taxa, so 14 splits per puzzling-step tree and one word
// per split pattern.
const Analysis puzzling = {"n\n80\ny\n", {}, "steps:40"};
const Analysis quartets = {"n\n80\ny\n", {}, "quartets:900"};
const Analysis lmap = {"b\nn\n3000\ny\n", {}, "quartets:700"};

std::vector<std::string> arguments(const Analysis& r) {
  std::vector<std::string> args = r.options;
  args.insert(args.end(), {"-param=params", "-prefix=out", "-threads=2", "-randseed=4",
                           "-checkpoint=run.ckp", "-checkpointinterval=0", "data.phy"});
  return args;
}

// Kills the run and returns its checkpoint.
Checkpoint killed(const TempDir& dir, const Analysis& r) {
  dir.write("params", r.keys);
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/lungfish17.dna.phy", dir.file("data.phy"));
  std::vector<std::string> args = {"KW_KILL_AT=" + std::string(r.killat), KW_BINARY};
  const std::vector<std::string> more = arguments(r);
  args.insert(args.end(), more.begin(), more.end());
  kwtest::RunResult k = runprogram(dir, args, "", "env");
  EXPECT_EQ(k.status, 128 + 9) << k.out << k.err;
  return Checkpoint(readfile(dir.file("run.ckp")));
}

// The steps section: u64 done, u64 all, u32 words per split, u64 splits,
// per split u64 count, i32 size, the words; u64 trees, per tree i32
// weight, u64 length, the text; u64 lengths of two files.
constexpr std::uint64_t SPLITS = 28;       // the first split
constexpr std::uint64_t SPLIT = 8 + 4 + 4;  // bytes per split of one word
std::uint64_t firsttree(const Checkpoint& c) {
  return SPLITS + c.get<std::uint64_t>("steps", 20) * SPLIT;
}

// The packed random stream of the replay section: u64 hash, u64 length,
// then the stream: 4 + 44 bytes of kind and name, 8 numbers (the place in
// the lags at 64, the longer lag, 17, at 68), 16 + 17 numbers of 8 bytes.
constexpr std::uint64_t STREAM = 16;

struct Craft {
  const char* name;
  const Analysis* run;
  std::function<void(Checkpoint&)> change;
};

TEST(CraftedCheckpoint, EveryCountAndIndexOutOfRangeIsRefused) {
  const std::vector<Craft> crafts = {
      // Puzzling steps (40 of 80 done).
      {"steps done beyond all", &puzzling, [](Checkpoint& c) { c.set<std::uint64_t>("steps", 0, 81); }},
      {"split count beyond the steps done", &puzzling,
       [](Checkpoint& c) { c.set<std::uint64_t>("steps", SPLITS, 32775); }},
      {"split counts not 14 per step", &puzzling,
       [](Checkpoint& c) {
         c.set<std::uint64_t>("steps", SPLITS, c.get<std::uint64_t>("steps", SPLITS) - 1);
       }},
      {"split count 0", &puzzling, [](Checkpoint& c) {
         c.set<std::uint64_t>("steps", SPLITS + SPLIT, c.get<std::uint64_t>("steps", SPLITS + SPLIT) +
                                                           c.get<std::uint64_t>("steps", SPLITS));
         c.set<std::uint64_t>("steps", SPLITS, 0);
       }},
      {"more splits than the steps hold", &puzzling,
       [](Checkpoint& c) { c.set<std::uint64_t>("steps", 20, 40 * 14 + 1); }},
      {"split with a taxon beyond the alignment", &puzzling,
       [](Checkpoint& c) {
         c.set<std::uint32_t>("steps", SPLITS + 12, c.get<std::uint32_t>("steps", SPLITS + 12) | (1u << 20));
       }},
      {"split holding the outgroup", &puzzling,
       [](Checkpoint& c) {
         c.set<std::uint32_t>("steps", SPLITS + 12, c.get<std::uint32_t>("steps", SPLITS + 12) | 1u);
       }},
      {"split of one taxon", &puzzling,
       [](Checkpoint& c) {
         c.set<std::int32_t>("steps", SPLITS + 8, 1);
         c.set<std::uint32_t>("steps", SPLITS + 12, 1u << 5);
       }},
      {"two splits of one step that cross", &puzzling,
       [](Checkpoint& c) {
         // The two most frequent splits, which some step held both, become
         // {2,3} and {3,4} (sizes kept at 2).
         std::uint64_t first = 0, second = 1;
         const std::uint64_t splits = c.get<std::uint64_t>("steps", 20);
         auto count = [&](std::uint64_t k) { return c.get<std::uint64_t>("steps", SPLITS + k * SPLIT); };
         if (count(second) > count(first)) std::swap(first, second);
         for (std::uint64_t k = 2; k < splits; k++) {
           if (count(k) > count(first)) {
             second = first;
             first = k;
           } else if (count(k) > count(second)) {
             second = k;
           }
         }
         ASSERT_GT(count(first) + count(second), c.get<std::uint64_t>("steps", 0));
         c.set<std::int32_t>("steps", SPLITS + first * SPLIT + 8, 2);
         c.set<std::uint32_t>("steps", SPLITS + first * SPLIT + 12, 0x6u);
         c.set<std::int32_t>("steps", SPLITS + second * SPLIT + 8, 2);
         c.set<std::uint32_t>("steps", SPLITS + second * SPLIT + 12, 0xCu);
       }},
      {"more trees than steps", &puzzling,
       [](Checkpoint& c) { c.set<std::uint64_t>("steps", firsttree(c), 41); }},
      {"tree weight 0", &puzzling,
       [](Checkpoint& c) { c.set<std::int32_t>("steps", firsttree(c) + 8, 0); }},
      {"tree weights beyond the steps", &puzzling,
       [](Checkpoint& c) { c.set<std::int32_t>("steps", firsttree(c) + 8, 41); }},
      {"tree naming taxon 99", &puzzling,
       [](Checkpoint& c) {
         // The text begins "(1,": taxon 1 becomes 9, then 99 (two digits
         // in place of "1,").
         const std::uint64_t text = c.offset.at("steps") + firsttree(c) + 20;
         c.bytes[text + 1] = '9';
         c.bytes[text + 2] = '9';
       }},
      {"tree with a bracket in place of a taxon", &puzzling,
       [](Checkpoint& c) { c.bytes[c.offset.at("steps") + firsttree(c) + 21] = ')'; }},
      {"file length of a list not written", &puzzling,
       [](Checkpoint& c) {
         // The last number of the section, the file of all trees, is 0.
         std::uint64_t at = firsttree(c) + 8;
         for (std::uint64_t t = 0; t < c.get<std::uint64_t>("steps", firsttree(c)); t++)
           at += 4 + 8 + c.get<std::uint64_t>("steps", at + 4);
         c.set<std::uint64_t>("steps", at + 8, 1000);
       }},
      // Quartets (900 of 2380 done).
      {"quartet code 0", &quartets,
       [](Checkpoint& c) { c.bytes[c.offset.at("quartets") + 24 + 10] &= 0xF0; }},
      {"quartet code 8", &quartets,
       [](Checkpoint& c) {
         char& b = c.bytes[c.offset.at("quartets") + 24 + 10];
         b = static_cast<char>((b & 0xF0) | 0x08);
       }},
      // The checkpoint holds the last block end before the run passed 900
      // quartets, which depends on how the two threads took the blocks.
      {"quartet code past the quartets done", &quartets,
       [](Checkpoint& c) {
         c.set<std::uint64_t>("quartets", 0, c.get<std::uint64_t>("quartets", 0) - 1);
       }},
      {"quartets done beyond all", &quartets,
       [](Checkpoint& c) { c.set<std::uint64_t>("quartets", 0, 2381); }},
      // The random stream of the replay section.
      {"stream of another kind", &puzzling, [](Checkpoint& c) { c.bytes[c.offset.at("replay") + STREAM + 3] = 2; }},
      {"stream with another lag", &puzzling,
       [](Checkpoint& c) { c.bytes[c.offset.at("replay") + STREAM + 71] = 31; }},
      {"stream place beyond its lags", &puzzling,
       [](Checkpoint& c) { c.bytes[c.offset.at("replay") + STREAM + 67] = 17; }},
      {"stream with an even lag", &puzzling,
       [](Checkpoint& c) {
         const std::uint64_t last = c.offset.at("replay") + STREAM + 344 - 1;
         c.bytes[last] = static_cast<char>(c.bytes[last] & ~1);
       }},
      {"stream seed changed", &puzzling, [](Checkpoint& c) { c.bytes[c.offset.at("replay") + STREAM + 59] ^= 1; }},
      // Likelihood mapping (700 of 3000 done): u64 done, u64 all, the
      // stream (u64 length and 344 bytes), the counters (u64 count, then
      // 18 rows of 10).
      {"mapping done beyond all", &lmap, [](Checkpoint& c) { c.set<std::uint64_t>("lmap", 0, 3001); }},
      {"mapping counter changed", &lmap,
       [](Checkpoint& c) {
         const std::uint64_t counts = 16 + 8 + 344 + 8;
         c.set<std::uint64_t>("lmap", counts, c.get<std::uint64_t>("lmap", counts) + 1);
       }},
      {"mapping total counter changed", &lmap,
       [](Checkpoint& c) {
         const std::uint64_t total = 16 + 8 + 344 + 8 + 17 * 10 * 8;  // row 17, area 1
         c.set<std::uint64_t>("lmap", total, c.get<std::uint64_t>("lmap", total) + 4);
       }},
      {"mapping counters of one quartet more", &lmap,
       [](Checkpoint& c) {
         // Area 1 and basin 1 of the total row and of taxa 1 to 4 count one
         // quartet more: every sum holds but that of the quartets done.
         const std::uint64_t counts = 16 + 8 + 344 + 8;
         for (std::uint64_t r : {0u, 1u, 2u, 3u, 17u})
           for (std::uint64_t k : {0u, 7u}) {
             const std::uint64_t at = counts + (r * 10 + k) * 8;
             c.set<std::uint64_t>("lmap", at, c.get<std::uint64_t>("lmap", at) + 1);
           }
       }},
      {"mapping stream changed", &lmap, [](Checkpoint& c) { c.bytes[c.offset.at("lmap") + 16 + 8 + 71] = 31; }},
  };
  std::map<const Analysis*, std::string> checkpoints;
  for (const Analysis* r : {&puzzling, &quartets, &lmap}) {
    TempDir dir;
    checkpoints[r] = killed(dir, *r).bytes;
    ASSERT_FALSE(checkpoints[r].empty());
  }
  const std::string damaged = "Unable to proceed (checkpoint file run.ckp is damaged or not a checkpoint)";
  // Unchanged but for its hash made again: the crafting itself is sound.
  for (const Analysis* r : {&puzzling, &quartets, &lmap}) {
    TempDir dir;
    killed(dir, *r);
    dir.write("run.ckp", Checkpoint(checkpoints[r]).rehashed());
    kwtest::RunResult g = runprogram(dir, arguments(*r));
    EXPECT_EQ(g.status, 0) << g.out << g.err;
    EXPECT_TRUE(contains(g.out, "Resuming the run from checkpoint file run.ckp\n"));
  }
  for (const Craft& c : crafts) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    killed(dir, *c.run);
    Checkpoint crafted(checkpoints[c.run]);
    c.change(crafted);
    ASSERT_NE(crafted.bytes, checkpoints[c.run]);
    dir.write("run.ckp", crafted.rehashed());
    kwtest::RunResult g = runprogram(dir, arguments(*c.run));
    EXPECT_EQ(g.status, 1) << g.out << g.err;
    EXPECT_TRUE(contains(g.out, "\n\n\n" + damaged + "\n\n\n")) << g.out << g.err;
  }
}

}  // namespace
