// Packing values into bytes and back, the hash of checkpoints, and the
// settings as text.
#include "parallel/packing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallel/settingsimage.hpp"

namespace {

// Published FNV-1a (64 bits) test vectors.
TEST(Packing, HashIsFnv1a) {
  struct Case {
    const char* text;
    std::uint64_t hash;
  };
  const Case cases[] = {{"", 0xcbf29ce484222325ULL},
                        {"a", 0xaf63dc4c8601ec8cULL},
                        {"foobar", 0x85944171f73967e8ULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // strlen leaves the terminating zero out of the hash.
    EXPECT_EQ(kw::fnv1a(c.text, std::strlen(c.text)), c.hash);
  }
  // Hashing in two parts is hashing the whole.
  EXPECT_EQ(kw::fnv1a("bar", 3, kw::fnv1a("foo", 3)), 0x85944171f73967e8ULL);
}

TEST(Packing, ValuesComeBackAsWrittenAndShortDataIsAnError) {
  kw::MemoryPacker out;
  out.put<std::int32_t>(-7);
  out.put<std::uint64_t>(1ULL << 40);
  out.put<double>(0.1);
  // The explicit length keeps the embedded zero byte; built from the bare literal, the string
  // would end after "a".
  out.putstring(std::string("a\0b\n", 4));
  const std::vector<std::uint32_t> words = {1, 0xffffffffu, 42};
  out.putarray(words.data(), words.size());
  // The string and the array each carry an 8-byte length in front: 8 + 4 = 12 and 8 + 3 * 4 = 20,
  // with no padding between values.
  EXPECT_EQ(out.bytes.size(), 4u + 8u + 8u + 12u + 20u);

  kw::MemoryUnpacker in(out.bytes);
  EXPECT_EQ(in.get<std::int32_t>(), -7);
  EXPECT_EQ(in.get<std::uint64_t>(), 1ULL << 40);
  EXPECT_EQ(in.get<double>(), 0.1);
  EXPECT_EQ(in.getstring(), std::string("a\0b\n", 4));
  EXPECT_EQ(in.getarray<std::uint32_t>(), words);
  EXPECT_EQ(in.left(), 0u);
  EXPECT_THROW(in.get<char>(), kw::PackingError);

  // A length beyond the data left is refused before anything is allocated.
  kw::MemoryPacker bad;
  // Claims 2^60 elements of 4 bytes, 2^62 bytes in all, while only the 4 bytes of the next value
  // follow.
  bad.put<std::uint64_t>(1ULL << 60);
  bad.put<std::uint32_t>(5);
  kw::MemoryUnpacker badin(bad.bytes);
  EXPECT_THROW(badin.getarray<std::uint32_t>(), kw::PackingError);
}

TEST(SettingsImage, ReadsBackToTheSameSettings) {
  kw::Settings s;
  s.Numtrial = 12345;
  s.TSparam = 0.1 + 0.2;  // a double that "%.6f" would not give back
  // The image holds name=value lines, so a '=' or line break inside a value must not be taken for
  // structure when read back.
  s.fileprefixname = "a name=with\nodd characters";
  s.numthreads = 3;
  s.clusterB = kw::new_ivector(3);
  s.clusterB[1] = 7;
  s.clusterB[2] = -2;
  const std::string image = kw::settingsimage(s, false);

  kw::Settings t;
  kw::readsettingsimage(image, t);
  EXPECT_EQ(t.Numtrial, 12345u);
  EXPECT_EQ(t.TSparam, 0.1 + 0.2);
  EXPECT_EQ(t.fileprefixname, s.fileprefixname);
  EXPECT_EQ(t.numthreads, 3);
  ASSERT_EQ(t.clusterB.size(), 3u);
  EXPECT_EQ(t.clusterB[1], 7);
  EXPECT_EQ(t.clusterB[2], -2);
  // Comparing whole images also covers what is not checked singly above, such as clusterB[0].
  EXPECT_EQ(kw::settingsimage(t, false), image);
  // The line breaks on both sides make this match a whole line, not the tail of a longer name or
  // value.
  EXPECT_NE(image.find("\nNumtrial=12345\n"), std::string::npos) << image;
}

TEST(SettingsImage, CheckpointImageLeavesOutTheRunEnvironmentAndNamesTheFirstDifference) {
  kw::Settings a, b;
  b.numthreads = 8;
  b.paramfilename = "other";
  b.exit_wait_optn = 1;
  EXPECT_EQ(kw::settingsimage(a, true), kw::settingsimage(b, true));
  // The full image still records at least one of the three changed settings.
  EXPECT_NE(kw::settingsimage(a, false), kw::settingsimage(b, false));
  EXPECT_EQ(kw::firstdifference(kw::settingsimage(a, true), kw::settingsimage(b, true)), "");

  b.pstep_voting_optn = 3;  // after outgroup in the record
  b.outgroup = 2;
  // The order of the record decides, not the order of assignment above; the second image's value
  // is named first.
  EXPECT_EQ(kw::firstdifference(kw::settingsimage(a, true), kw::settingsimage(b, true)),
            "outgroup: 2 instead of 0");
}

}  // namespace
