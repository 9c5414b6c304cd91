// Readers of the alignment formats other than strict PHYLIP: relaxed PHYLIP,
// FASTA and Clustal (our own), NEXUS (through the NEXUS Class Library). Each
// reads the whole text of a file into a RawAlignment, whose names and
// characters the alignment is then made of (readalign.hpp), or reports the
// first fault as a ReadFault.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kw {

struct RawSequence {
  std::string name;   // whole, as the file gives it
  std::string chars;  // the characters, blanks removed, not yet upper-cased
  long nameline = 0;  // the line of its name (1-based)
  // Where each of its lines starts: (index in chars, line number).
  std::vector<std::pair<std::size_t, long>> lines;
  long lineof(std::size_t pos) const;
};

struct RawAlignment {
  std::vector<RawSequence> seqs;
  long long declared = -1;  // sites the header declares (PHYLIP), or -1
  bool matchdot = true;     // '.' stands for the first sequence's character
};

// A fault in a file: the message's head "Unable to proceed (<what>)" and
// the line that says where (line 0: at the end of the file; -1: nowhere in
// particular), with column when the reader tells one.
struct ReadFault {
  std::string what;
  long line = -1;
  long column = 0;
  std::string where;
};

// Prints a fault as "Unable to proceed (<what>)" and the line "<file>, line
// <n>[, column <c>]: <where>", and ends the run with status 1.
[[noreturn]] void stopat(const ReadFault& f, const std::string& file);

// The text of a file cut into lines: number (1-based) and content without
// the line end ('\n', "\r\n" or a lone '\r').
struct TextLine {
  long number;
  std::string text;
};
std::vector<TextLine> splitlines(const std::string& text);

RawAlignment readrelaxedphylip(const std::string& text);
RawAlignment readfasta(const std::string& text);
RawAlignment readclustal(const std::string& text);
RawAlignment readnexusdata(const std::string& text);

// Whether the first block of a PHYLIP file names a sequence with more than
// 10 characters before its first blank (a file of relaxed names).
bool haslongnames(const std::string& text);

}  // namespace kw
