// Our own readers of relaxed PHYLIP, FASTA and Clustal alignments. They keep
// every character as written, so that the data type is guessed from the
// characters as for strict PHYLIP.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/seqreaders.hpp"

namespace kw {

namespace {

bool isblankbyte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == ' ' || u < 32 || u == 127;
}

bool isblankline(const std::string& s) {
  return std::all_of(s.begin(), s.end(), isblankbyte);
}

// Splits a line at its first blank: the name before it and the rest.
void splitname(const std::string& line, std::string* name, std::string* rest) {
  std::size_t a = 0;
  while (a < line.size() && isblankbyte(line[a])) a++;
  std::size_t b = a;
  while (b < line.size() && !isblankbyte(line[b])) b++;
  *name = line.substr(a, b - a);
  *rest = line.substr(b);
}

// Appends the characters of a line (blanks dropped) to a sequence.
void addchars(RawSequence& seq, const std::string& text, long line) {
  seq.lines.emplace_back(seq.chars.size(), line);
  for (char c : text)
    if (!isblankbyte(c)) seq.chars.push_back(c);
}

std::string str(long long v) { return std::to_string(v); }

[[noreturn]] void fault(const std::string& what, long line, const std::string& where) {
  throw ReadFault{what, line, 0, where};
}

// The PHYLIP header: two numbers on the first line that holds anything.
std::size_t readheader(const std::vector<TextLine>& lines, long long* n, long long* m) {
  std::size_t k = 0;
  while (k < lines.size() && isblankline(lines[k].text)) k++;
  if (k == lines.size()) fault("missing number of sequences", -1, "");
  const char* p = lines[k].text.c_str();
  char* end = nullptr;
  // Each number ends where its digits end ("12.7" or "12x" is none).
  *n = std::strtoll(p, &end, 10);
  if (end == p || (*end != '\0' && !isblankbyte(*end)))
    fault("missing number of sequences", lines[k].number, "");
  p = end;
  *m = std::strtoll(p, &end, 10);
  if (end == p || (*end != '\0' && !isblankbyte(*end)))
    fault("missing number of sites", lines[k].number, "");
  return k + 1;
}

// One reading of the data lines of a relaxed PHYLIP file: sequential
// (a named line, then lines of data until the sites are complete) or
// interleaved (n named lines, then blocks of n lines of data).
RawAlignment phylipbody(const std::vector<const TextLine*>& data, long long n, long long m,
                        bool interleaved) {
  RawAlignment raw;
  raw.declared = m;
  std::size_t k = 0;
  for (long long i = 0; i < n; i++) {
    if (k == data.size())
      fault("the file holds " + str(i) + " sequences, the header declares " + str(n), 0,
            str(n) + " lines with a name and sequence characters were expected");
    const TextLine& l = *data[k++];
    RawSequence seq;
    std::string rest;
    splitname(l.text, &seq.name, &rest);
    seq.nameline = l.number;
    addchars(seq, rest, l.number);
    // A sequence goes on over lines until its sites are complete; a line
    // that would take it beyond them starts the next sequence.
    while (!interleaved && static_cast<long long>(seq.chars.size()) < m && k < data.size()) {
      const std::string& next = data[k]->text;
      const long long more = std::count_if(next.begin(), next.end(),
                                           [](char c) { return !isblankbyte(c); });
      if (static_cast<long long>(seq.chars.size()) + more > m) break;
      addchars(seq, next, data[k]->number);
      k++;
    }
    raw.seqs.push_back(std::move(seq));
  }
  if (interleaved)
    for (std::size_t i = 0; k < data.size(); k++, i = (i + 1) % n)
      addchars(raw.seqs[i], data[k]->text, data[k]->number);
  for (const RawSequence& s : raw.seqs) {
    const long long got = static_cast<long long>(s.chars.size());
    if (got != m)
      fault("sequence '" + s.name + "' has " + str(got) + " characters, the header declares " +
                str(m),
            s.lines.back().second,
            interleaved ? "read as interleaved: blocks of one line for each sequence"
                        : "read as sequential: the lines of a sequence follow its name");
  }
  if (k < data.size())
    fault("text after the last sequence of the alignment", data[k]->number,
          "the header declares " + str(n) + " sequences of " + str(m) + " sites");
  return raw;
}

}  // namespace

long RawSequence::lineof(std::size_t pos) const {
  long line = nameline;
  for (const auto& [start, number] : lines)
    if (start <= pos) line = number;
  return line;
}

std::vector<TextLine> splitlines(const std::string& text) {
  std::vector<TextLine> lines;
  long number = 1;
  std::size_t a = 0;
  while (a < text.size()) {
    std::size_t b = a;
    while (b < text.size() && text[b] != '\n' && text[b] != '\r') b++;
    lines.push_back({number++, text.substr(a, b - a)});
    if (b < text.size() && text[b] == '\r' && b + 1 < text.size() && text[b + 1] == '\n') b++;
    a = b + 1;
  }
  return lines;
}

bool haslongnames(const std::string& text) {
  const std::vector<TextLine> lines = splitlines(text);
  long long n = 0, m = 0;
  std::size_t k = 0;
  try {
    k = readheader(lines, &n, &m);
  } catch (const ReadFault&) {
    return false;
  }
  for (long long i = 0; i < n && k < lines.size(); k++) {
    if (isblankline(lines[k].text)) continue;
    std::string name, rest;
    splitname(lines[k].text, &name, &rest);
    if (name.size() > 10) return true;
    i++;
  }
  return false;
}

RawAlignment readrelaxedphylip(const std::string& text) {
  const std::vector<TextLine> lines = splitlines(text);
  long long n = 0, m = 0;
  std::size_t k = readheader(lines, &n, &m);
  if (n < 1 || m < 1) fault("the header declares no sequences or no sites", -1, "");
  std::vector<const TextLine*> data;
  for (; k < lines.size(); k++)
    if (!isblankline(lines[k].text)) data.push_back(&lines[k]);
  try {
    return phylipbody(data, n, m, false);
  } catch (const ReadFault&) {
    // Blocks of n lines after the first: read again as interleaved, and
    // report that reading's fault.
    const std::size_t count = data.size();
    const std::size_t nn = static_cast<std::size_t>(n);
    if (count > nn && count % nn == 0) return phylipbody(data, n, m, true);
    throw;
  }
}

RawAlignment readfasta(const std::string& text) {
  RawAlignment raw;
  raw.matchdot = true;
  for (const TextLine& l : splitlines(text)) {
    std::size_t a = 0;
    while (a < l.text.size() && isblankbyte(l.text[a])) a++;
    if (a == l.text.size()) continue;
    if (l.text[a] == ';') continue;  // a comment line
    if (l.text[a] == '>') {
      RawSequence seq;
      std::string rest;  // the description after the name is not kept
      splitname(l.text.substr(a + 1), &seq.name, &rest);
      seq.nameline = l.number;
      if (seq.name.empty())
        fault("no name for sequence " + str(static_cast<long long>(raw.seqs.size()) + 1),
              l.number, "a name follows '>'");
      raw.seqs.push_back(std::move(seq));
      continue;
    }
    if (raw.seqs.empty()) fault("sequence characters before the first name", l.number,
                                "a FASTA file starts with a '>' line");
    addchars(raw.seqs.back(), l.text, l.number);
  }
  return raw;
}

RawAlignment readclustal(const std::string& text) {
  RawAlignment raw;
  const std::vector<TextLine> lines = splitlines(text);
  std::size_t k = 0;
  while (k < lines.size() && isblankline(lines[k].text)) k++;
  k++;  // the CLUSTAL header line
  bool firstblock = true;
  std::size_t inblock = 0;  // sequence lines in the current block
  for (; k < lines.size(); k++) {
    const TextLine& l = lines[k];
    // A block ends at a blank line or at the line of conservation marks
    // (which starts with a blank).
    if (isblankline(l.text) || isblankbyte(l.text[0])) {
      if (inblock > 0) {
        if (!firstblock && inblock != raw.seqs.size())
          fault("block of " + str(static_cast<long long>(inblock)) + " sequences, the first has " +
                    str(static_cast<long long>(raw.seqs.size())),
                l.number - 1, "every block lists every sequence");
        firstblock = false;
        inblock = 0;
      }
      continue;
    }
    std::string name, rest;
    splitname(l.text, &name, &rest);
    // A line may end in the count of residues so far.
    std::string data = rest;
    std::size_t e = data.size();
    while (e > 0 && isblankbyte(data[e - 1])) e--;
    std::size_t b = e;
    while (b > 0 && std::isdigit(static_cast<unsigned char>(data[b - 1]))) b--;
    if (b < e && b > 0 && isblankbyte(data[b - 1])) {
      std::size_t c = b - 1;
      while (c > 0 && isblankbyte(data[c - 1])) c--;
      if (c > 0) data.erase(b);
    }
    if (firstblock) {
      RawSequence seq;
      seq.name = name;
      seq.nameline = l.number;
      raw.seqs.push_back(std::move(seq));
    } else if (inblock >= raw.seqs.size() || raw.seqs[inblock].name != name) {
      fault(inblock >= raw.seqs.size()
                ? "sequence '" + name + "' beyond the " +
                      str(static_cast<long long>(raw.seqs.size())) + " of the first block"
                : "sequence '" + name + "' where '" + raw.seqs[inblock].name + "' was expected",
            l.number, "every block lists the sequences in the order of the first");
    }
    addchars(raw.seqs[inblock], data, l.number);
    inblock++;
  }
  if (!firstblock && inblock > 0 && inblock != raw.seqs.size())
    fault("block of " + str(static_cast<long long>(inblock)) + " sequences, the first has " +
              str(static_cast<long long>(raw.seqs.size())),
          0, "every block lists every sequence");
  return raw;
}

}  // namespace kw
