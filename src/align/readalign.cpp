/*
 * Turns an alignment file of several formats into the name and character tables of an Alignment.
 * readsequencefile reads the whole stream into memory, takes the format from the settings or from
 * detectformat, and hands the text to that format's reader. Readers fill a RawAlignment, which
 * build checks and copies into the matrices; a strict PHYLIP file goes past build, since its
 * reader returns a finished Alignment. A ReadFault thrown by a reader is caught in
 * readsequencefile and ends the run through stopat, as do the faults that build finds.
 */
#include "align/readalign.hpp"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "align/phylip.hpp"
#include "align/seqreaders.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

[[noreturn]] void stop() { kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn); }

// The message of a fault: the program's "Unable to proceed" head, then the
// line that says where in which file.
[[noreturn]] void report(const ReadFault& f) { stopat(f, settings.filenames.infilename); }

std::string readall(std::FILE* fp) {
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, fp)) > 0) text.append(buffer, got);
  return text;
}

// Only the text is folded to upper case, so word must be given in upper case. at must not exceed
// text.size(), because the subtraction is unsigned and would wrap round.
bool startsnocase(const std::string& text, std::size_t at, const char* word) {
  const std::size_t len = std::strlen(word);
  if (text.size() - at < len) return false;
  for (std::size_t k = 0; k < len; k++)
    if (std::toupper(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
  return true;
}

// Characters a sequence may hold: letters, digits and the signs of gaps,
// missing data, stops and matches.
bool knowncharacter(char c) {
  // The character functions are defined for unsigned char values only; a plain char above 127 may
  // be negative.
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || std::strchr("-?.*~", c) != nullptr;
}

std::string str(long long v) { return std::to_string(v); }

// The checks every format gets, then the alignment's tables.
void build(RawAlignment& raw, int* Maxspc, int* Maxseqc, cmatrix* Identif, cmatrix* Namestr,
           cmatrix* Seqchars) {
  const std::size_t n = raw.seqs.size();
  // Must come first: the checks and sizes below read seqs[0].
  if (n == 0) report({"no sequences in the file", -1, 0, ""});
  std::unordered_map<std::string, std::size_t> seen;
  std::size_t width = 10;
  for (std::size_t i = 0; i < n; i++) {
    RawSequence& s = raw.seqs[i];
    if (s.name.empty())
      report({"no name for sequence " + str(static_cast<long long>(i) + 1), s.nameline, 0, ""});
    // A failed emplace leaves the earlier entry in place, so seen still gives the first holder of
    // the name: with the same name at indexes 0 and 2, the fault is put on the line of 2 and
    // mentions the line of 0.
    if (!seen.emplace(s.name, i).second)
      report({"multiple occurence of sequence name '" + s.name + "'", s.nameline, 0,
              "first named on line " + str(raw.seqs[seen[s.name]].nameline)});
    if (s.chars.empty())
      report({"sequence '" + s.name + "' is empty", s.nameline, 0, "no sequence characters"});
    // Equal lengths let the copy below use one m for all rows and look up '.' in row 0 at the same
    // index.
    if (s.chars.size() != raw.seqs[0].chars.size())
      report({"sequence '" + s.name + "' has " + str(static_cast<long long>(s.chars.size())) +
                  " characters, '" + raw.seqs[0].name + "' has " +
                  str(static_cast<long long>(raw.seqs[0].chars.size())),
              s.nameline, 0, "the sequences of an alignment are of one length"});
    for (std::size_t j = 0; j < s.chars.size(); j++) {
      const char c = s.chars[j];
      if (c == '.' && raw.matchdot && i == 0)
        report({"invalid character '.' at position " + str(static_cast<long long>(j) + 1) +
                    " in first sequence",
                s.lineof(j), 0, "'.' stands for the first sequence's character"});
      if (!knowncharacter(c)) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Printable ASCII (32 to 126) is shown in quotes, other bytes by number: a byte 233 gives
        // "of code 233".
        const std::string shown =
            u >= 32 && u < 127 ? std::string("'") + c + "'" : "of code " + str(u);
        report({"invalid character " + shown + " at position " +
                    str(static_cast<long long>(j) + 1) + " in sequence '" + s.name + "'",
                s.lineof(j), 0, "letters, digits and - ? . * ~ make a sequence"});
      }
    }
    width = std::max(width, s.name.size());
  }
  const std::size_t m = raw.seqs[0].chars.size();
  // Gets the counts as long long, before they are narrowed to int and before the matrices are
  // allocated.
  settlesizes(static_cast<long long>(n), static_cast<long long>(m));

  *Identif = new_cmatrix(n, width);
  *Namestr = new_cmatrix(n, width + 1);
  *Seqchars = new_cmatrix(n, m);
  // Row 0 must be filled first, as '.' copies from its finished, upper-cased characters: "acgt"
  // followed by "..A." gives ACGT and ACAT.
  for (std::size_t i = 0; i < n; i++) {
    const RawSequence& s = raw.seqs[i];
    // Identif rows are padded with blanks and carry no terminator; width is the longest name, so
    // the copy fits.
    std::memset((*Identif)[i], ' ', width);
    std::memcpy((*Identif)[i], s.name.data(), s.name.size());
    for (std::size_t j = 0; j < m; j++) {
      const char c = s.chars[j];
      (*Seqchars)[i][j] = (c == '.' && raw.matchdot)
                              ? (*Seqchars)[0][j]
                              : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  *Maxspc = static_cast<int>(n);
  *Maxseqc = static_cast<int>(m);
  // Replacing reserved characters can make two different names equal, which the check above could
  // not see. It has to precede identif2namestr, which derives Namestr from the changed names.
  newicknames(*Maxspc, *Identif);
  identif2namestr(*Maxspc, *Identif, *Namestr);
}

}  // namespace

void stopat(const ReadFault& f, const std::string& name) {
  const char* file = name.c_str();
  std::printf("\n\n\nUnable to proceed (%s)\n", f.what.c_str());
  const char* sep = f.where.empty() ? "" : ": ";
  if (f.line > 0 && f.column > 0)
    std::printf("%s, line %ld, column %ld%s%s\n\n\n", file, f.line, f.column, sep, f.where.c_str());
  else if (f.line > 0)
    std::printf("%s, line %ld%s%s\n\n\n", file, f.line, sep, f.where.c_str());
  else if (f.line == 0)
    std::printf("%s ends%s%s\n\n\n", file, sep, f.where.c_str());
  else
    std::printf("%s%s%s\n\n\n", file, sep, f.where.c_str());
  stop();
}

SeqFormat detectformat(const std::string& text) {
  std::size_t a = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) a = 3;  // a byte order mark
  // Blanks, and the comment lines a FASTA file may start with.
  for (;;) {
    while (a < text.size() && std::isspace(static_cast<unsigned char>(text[a]))) a++;
    // Skipping a comment stops at its line end, which the next round takes as a blank, so comments
    // and blank lines may alternate.
    if (a == text.size() || text[a] != ';') break;
    while (a < text.size() && text[a] != '\n' && text[a] != '\r') a++;
  }
  if (a == text.size()) return SeqFormat::phylip;
  if (startsnocase(text, a, "#NEXUS")) return SeqFormat::nexus;
  if (text[a] == '>') return SeqFormat::fasta;
  // Clustal, or the same layout under the name of another aligner.
  for (const char* head : {"CLUSTAL", "MUSCLE", "PROBCONS"})
    if (startsnocase(text, a, head)) return SeqFormat::clustal;
  // Strict and relaxed PHYLIP are not told apart here; readsequencefile does that by trying the
  // strict reader.
  return SeqFormat::phylip;
}

Alignment readsequencefile(std::FILE* fp) {
  Alignment al;
  int* Maxspc = &al.Maxspc;
  int* Maxseqc = &al.Maxseqc;
  cmatrix* Identif = &al.Identif;
  cmatrix* Namestr = &al.Namestr;
  cmatrix* Seqchars = &al.Seqchars;
  std::string text = readall(fp);
  // A byte order mark is no part of the text (the lines keep their numbers).
  const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom) text.erase(0, 3);
  const int forced = settings.informat_optn;
  const SeqFormat formats[] = {SeqFormat::phylip, SeqFormat::relaxedphylip, SeqFormat::fasta,
                               SeqFormat::nexus, SeqFormat::clustal};
  // Settings 1 to 5 pick entries 0 to 4, so 3 means FASTA; other values leave the choice to the
  // content.
  const SeqFormat format = forced >= 1 && forced <= 5 ? formats[forced - 1] : detectformat(text);
  RawAlignment raw;
  try {
    switch (format) {
      case SeqFormat::phylip:
      case SeqFormat::relaxedphylip: {
        // The strict reader reads the file itself (its messages tell lines
        // by reading it again), from its start, or from the text when the
        // stream cannot go back.
        std::FILE* in = fp;
        // fmemopen reads from text's own buffer, so text must stay unchanged while the stream is
        // open. An empty text gets /dev/null, as fmemopen may refuse a size of 0.
        if (bom || std::fseek(fp, 0, SEEK_SET) != 0)
          in = text.empty() ? std::fopen("/dev/null", "r")
                            : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        // Closes a stream opened here on return, break or throw alike; fp itself is left open for
        // the caller.
        struct Closer {
          std::FILE* own;
          ~Closer() {
            if (own != nullptr) std::fclose(own);
          }
        } closer{in == fp ? nullptr : in};
        // Told to read PHYLIP: the strict reader only; relaxed: that one only.
        if (format == SeqFormat::phylip && (forced == 1 || trystrictphylip(in))) {
          return readstrictphylip(in);
        }
        try {
          raw = readrelaxedphylip(text);
        } catch (const ReadFault&) {
          // The strict trial has already failed at this point and rewound the stream, so this
          // second reading serves to give the strict reader's message. With relaxed PHYLIP set, or
          // with long names, the relaxed fault goes on to the outer catch.
          if (forced == 0 && !haslongnames(text)) {
            return readstrictphylip(in);
          }
          throw;
        }
        break;
      }
      case SeqFormat::fasta:
        raw = readfasta(text);
        break;
      case SeqFormat::nexus:
        raw = readnexusdata(text);
        break;
      case SeqFormat::clustal:
        raw = readclustal(text);
        break;
    }
  } catch (const ReadFault& f) {
    // report does not return, so build is reached only with a RawAlignment that a reader
    // completed.
    report(f);
  }
  build(raw, Maxspc, Maxseqc, Identif, Namestr, Seqchars);
  // The number of branches of an unrooted, fully resolved tree: 4 sequences give 5.
  al.Maxbrnch = 2 * al.Maxspc - 3;
  return al;
}

}  // namespace kw
