#include "align/phylip.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {


const char* const NEWICKSPECIAL = "()[],:;'";

namespace {

// Bytes below 32 and DEL are control characters; bytes from 128 up count as
// printable, so that names in any 8-bit encoding are kept as they are.
bool iscontrol(int c) { return c < 32 || c == 127; }
bool isblankorcontrol(int c) { return c == ' ' || iscontrol(c); }
bool islineend(int c) { return c == '\n' || c == '\r'; }

// While a file is tried quietly (trystrictphylip: the readers it calls are
// told quiet), nothing is printed and a violation ends the trial instead of
// the run.
struct TrialFailed {};

[[noreturn]] void stop(bool quiet = false) {
  if (quiet) throw TrialFailed{};
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

// Where the reader's messages go: standard output, or nowhere in a trial.
std::FILE* sink(bool quiet = false) {
  static std::FILE* const null = std::fopen("/dev/null", "w");
  return quiet && null != nullptr ? null : stdout;
}

void tell(bool quiet, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tell(bool quiet, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(sink(quiet), fmt, args);
  va_end(args);
}

// A message of a reader that never runs in a trial.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
}

// Writes a name field (10 characters unless told) up to its first space; returns the
// number of characters written.
int putid(std::FILE* fp, const char* id, std::size_t width = 10) {
  int k = 0;
  for (; k < static_cast<int>(width) && id[k] != ' ' && id[k] != '\0'; k++) std::fputc(id[k], fp);
  return k;
}

// What printf would print, as a string (for the short texts of messages).
std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// The file being read: its stream, its name and the name table that the
// messages quote (the alignment's own, or that of the taxon subsets).
struct Source {
  std::FILE* fp;
  const std::string& file;
  const cmatrix& names;
  bool quiet = false;  // in a trial

  // Line numbers are told only in messages, so they are counted then, by
  // reading the file again from its start: the line (1-based) that holds
  // the byte at offset, a line end being '\n', "\r\n" or a lone '\r'.
  // 0 when the stream cannot be read again (a pipe).
  long lineat(long offset) const {
    if (offset < 0 || std::fseek(fp, 0, SEEK_SET) != 0) return 0;
    long line = 1;
    int prev = 0;
    for (long k = 0; k < offset; k++) {
      int c = std::getc(fp);
      if (c == EOF) break;
      if (c == '\r' || (c == '\n' && prev != '\r')) line++;
      prev = c;
    }
    return line;
  }

  // The number of the last line of the file (0 when unknown).
  long lastline() const {
    if (std::fseek(fp, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(fp);
    if (size <= 0) return size == 0 ? 1 : 0;
    std::fseek(fp, size - 1, SEEK_SET);
    int last = std::getc(fp);
    return lineat(size) - (islineend(last) ? 1 : 0);
  }

  // The line under a message that says where: "<file>, line <n>: <what>",
  // then the blank lines that end the message, and the stop.
  [[noreturn]] void stopat(long offset, const std::string& what) const {
    long line = lineat(offset);
    if (line > 0)
      tell(quiet, "%s, line %ld: %s\n\n\n", file.c_str(), line, what.c_str());
    else
      tell(quiet, "%s: %s\n\n\n", file.c_str(), what.c_str());
    stop(quiet);
  }

  // The same where the file has ended.
  [[noreturn]] void stopatend(const std::string& what) const {
    long line = lastline();
    if (line > 0)
      tell(quiet, "%s ends after line %ld: %s\n\n\n", file.c_str(), line, what.c_str());
    else
      tell(quiet, "%s ends: %s\n\n\n", file.c_str(), what.c_str());
    stop(quiet);
  }

  // Prints "<head><position><middle>" + name i + "')", the message of the
  // reader that names a position and a sequence.
  void message(const char* head, int position, int i) const {
    tell(quiet, head, position);
    putid(sink(quiet), names[i]);
    tell(quiet, "')\n");
  }
};

// Skips blanks, control characters and line ends; false at the end of the
// file.
bool skipblanksto(const Source& src, int i, int pos) {
  int c;
  do {
    c = std::getc(src.fp);
    if (c == EOF) return false;
  } while (isblankorcontrol(c));
  if (std::ungetc(c, src.fp) == EOF) {
    src.message("\n\n\nUnable to proceed (positioning error at position %d in sequence '",
                pos + 1, i);
    src.stopat(std::ftell(src.fp), "the file cannot be read on from here");
  }
  return true;
}

void skipline(const Source& src, int i, int pos) {
  for (;;) {
    int c = std::getc(src.fp);
    if (c == EOF) {
      src.message("Unable to proceed (missing newline at position %d in sequence '", pos + 1, i);
      src.stopatend("the line has no line end");
    }
    if (islineend(c)) return;
  }
}

// Reads the rest of the current line into line, its line end consumed;
// returns false when the file ended instead of a line end.
bool readrestofline(std::FILE* fp, std::string* line) {
  line->clear();
  for (;;) {
    int c = std::getc(fp);
    if (c == EOF) return false;
    if (islineend(c)) return true;
    line->push_back(static_cast<char>(c));
  }
}

// Free-format integer as "%d" reads it: leading white space, an optional
// sign, digits. Returns 0 when no number is there; values beyond an int are
// clamped (they fail the size checks that follow).
int readint(std::FILE* fp, long long* value) {
  int c;
  do {
    c = std::getc(fp);
  } while (c != EOF && std::isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    c = std::getc(fp);
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, fp);
    return 0;
  }
  long long v = 0;
  while (c != EOF && std::isdigit(c)) {
    if (v < LLONG_MAX / 100) v = v * 10 + (c - '0');
    c = std::getc(fp);
  }
  if (c != EOF) std::ungetc(c, fp);
  *value = negative ? -v : v;
  return 1;
}

// A number of the header must end where its digits end ("12.7" or "12x"
// is no number of sites): what follows them up to the next blank, if
// anything, stops the run.
void wholenumber(std::FILE* fp, long long value, const char* what, bool quiet) {
  std::string rest;
  for (int c; (c = std::getc(fp)) != EOF;) {
    if (std::isspace(c)) {
      std::ungetc(c, fp);
      break;
    }
    rest.push_back(static_cast<char>(c));
    if (rest.size() == 20) break;  // enough to show
  }
  if (rest.empty()) return;
  tell(quiet, "\n\n\nUnable to proceed (number of %s '%lld%s' is not a whole number)\n\n\n", what,
       value, rest.c_str());
  stop(quiet);
}

// The bytes left to read in fp, or -1 when the stream cannot tell (a pipe).
long long bytesleft(std::FILE* fp) {
  const long here = std::ftell(fp);
  if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(fp);
  std::fseek(fp, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

void settlesizes(long long spc, long long sites, bool quiet) {
  if (spc < 3) {
    tell(quiet, "\n\n\nUnable to proceed (less than 3 sequences - no tree possible)\n\n\n");
    stop(quiet);
  }
  // 2 * Maxspc - 3 branches must fit an int.
  if (spc > INT_MAX / 2) {
    tell(quiet, "\n\n\nUnable to proceed (number of sequences too large)\n\n\n");
    stop(quiet);
  }
  if (sites > INT_MAX) {
    tell(quiet, "\n\n\nUnable to proceed (number of sites too large)\n\n\n");
    stop(quiet);
  }
  Settings& s = settings;
  int seqnumcheck = 0;
  if (spc == 3) {
    tell(quiet, "\n\n\nLess than 4 sequences: No quartet methods possible!!!\n\n\n");
    tell(quiet, "Parameter estimation and tree testing is still possible.\n\n\n");
    seqnumcheck = 1;
  }
  if (!quiet) std::fprintf(stderr, "ULI=%d\n", static_cast<int>(sizeof(unsigned long)));
  if (spc > 65538) {
    tell(quiet, "\n\n\nMore than 65538 sequences: No quartet puzzling available!!!\n");
    tell(quiet,
         "Parameter estimation, likelihood mapping, and tree testing is still possible.\n\n\n");
    seqnumcheck = 2;
  }
  if (!quiet) {
    s.seqnumcheck = seqnumcheck;
    if (s.seqnumcheck != 0) {
      if (s.kwadrixmode == 0) s.kwadrixmode = 1;
      if (s.seqnumcheck == 1 && s.typ_optn == 1) s.typ_optn = 0;
    }
  }
  if (sites < 1) {
    tell(quiet, "\n\n\nUnable to proceed (no sequence sites)\n\n\n");
    stop(quiet);
  }
}

void getsizesites(std::FILE* fp, int* numspc, int* numsites, bool quiet) {
  long long spc = 0, sites = 0;
  if (!readint(fp, &spc)) {
    tell(quiet, "\n\n\nUnable to proceed (missing number of sequences)\n\n\n");
    stop(quiet);
  }
  wholenumber(fp, spc, "sequences", quiet);
  if (!readint(fp, &sites)) {
    tell(quiet, "\n\n\nUnable to proceed (missing number of sites)\n\n\n");
    stop(quiet);
  }
  wholenumber(fp, sites, "sites", quiet);
  settlesizes(spc, sites, quiet);
  // Every character takes a byte of the file. A header that declares more
  // than the file holds, and tables too large to take lightly, is refused
  // before they are allocated; a smaller one is read, and the reading says
  // where the file falls short.
  const double declared = static_cast<double>(spc) * static_cast<double>(sites);
  const double tables = static_cast<double>(spc) * (static_cast<double>(sites) + 21.0);
  const long long left = bytesleft(fp);
  if (left >= 0 && declared > static_cast<double>(left) && tables > 16.0 * 1024 * 1024) {
    tell(quiet, "\n\n\nUnable to proceed (header declares %lld sequences of length %lld, "
         "more than the file holds)\n\n\n", spc, sites);
    stop(quiet);
  }
  *numspc = static_cast<int>(spc);
  *numsites = static_cast<int>(sites);
}

}  // namespace

void settlesizes(long long spc, long long sites) { settlesizes(spc, sites, false); }

void getsizesites(std::FILE* fp, int* numspc, int* numsites) {
  getsizesites(fp, numspc, numsites, false);
}

void initid(int n, cmatrix* Identif, cmatrix* Namestr) {
  // Rows start empty (all zero); readid fills each row with its 10 characters.
  *Identif = new_cmatrix(n, 10);
  *Namestr = new_cmatrix(n, 11);
}


namespace {

void readname(const Source& src, int i, cmatrix& Identif) {
  char* id = Identif[i];
  const long start = std::ftell(src.fp);
  for (int k = 0; k < 10; k++) {
    int c = std::getc(src.fp);
    if (c == EOF || iscontrol(c)) {
      tell(src.quiet, "\n\n\nUnable to proceed (no name for sequence %d)\n", i + 1);
      if (c == EOF) src.stopatend("a name field is 10 characters, padded with spaces");
      src.stopat(start, "a name field is 10 characters, padded with spaces");
    }
    id[k] = static_cast<char>(c);
  }
  // Inner and leading spaces become '_'; trailing spaces stay as padding.
  bool seen = false;
  for (int k = 9; k >= 0; k--) {
    if (id[k] != ' ')
      seen = true;
    else if (seen)
      id[k] = '_';
  }
}

// Whether a line of a later block starts with the name of its sequence:
// the 10-character field as the first block had it, or the name (of two
// characters or more, so that data grouped in blanks is not taken for one)
// followed by a blank.
bool startswithname(const std::string& line, const char* id) {
  char field[10];
  for (int k = 0; k < 10; k++) field[k] = k < static_cast<int>(line.size()) ? line[k] : ' ';
  bool seen = false;
  for (int k = 9; k >= 0; k--) {
    if (field[k] != ' ')
      seen = true;
    else if (seen)
      field[k] = '_';
  }
  if (std::memcmp(field, id, 10) == 0) return true;
  std::size_t len = 0;
  while (len < 10 && id[len] != ' ' && id[len] != '\0') len++;
  return len >= 2 && line.size() > len && line.compare(0, len, id, len) == 0 &&
         (line[len] == ' ' || line[len] == '\t');
}

}  // namespace

void readid(std::FILE* fp, int i, cmatrix& Identif) {
  readname(Source{fp, settings.filenames.infilename, Identif}, i, Identif);
}

namespace {

void getseqs(std::FILE* fp, int n, int len, cmatrix* Seqchars, cmatrix& Identif,
             const std::string& file, bool quiet) {
  *Seqchars = new_cmatrix(n, len);
  cmatrix& sc = *Seqchars;
  const Source src{fp, file, Identif, quiet};

  std::unordered_set<std::string_view> names;
  auto readfield = [&](int j, long start) {
    readname(src, j, Identif);
    if (!names.insert(std::string_view(Identif[j], 10)).second) {
      tell(quiet, "\n\n\nUnable to proceed (multiple occurence of sequence name '");
      putid(sink(quiet), Identif[j]);
      tell(quiet, "')\n");
      src.stopat(start, "names must differ in their 10-character fields");
    }
  };

  skipline(src, 0, 0);  // the rest of the header line
  std::string line;
  bool firstblock = true;
  int a = 0;  // sites read so far
  while (a < len) {
    int w = 0;          // the block's width: the number of characters of its first line
    long blockline = 0;  // where the block's first line starts
    for (int j = 0; j < n; j++) {
      // Blank lines before a line are skipped.
      if (!skipblanksto(src, j, a)) {
        if (firstblock) {
          tell(quiet, "\n\n\nUnable to proceed (the file holds %d sequences, the header "
                      "declares %d)\n", j, n);
          src.stopatend(printed("%d lines with a name and sequence characters were expected", n));
        }
        src.message("\n\n\nUnable to proceed (missing character at position %d in sequence '",
                    a + 1, j);
        src.stopatend(printed("%d of the %d sites the header declares were read", a, len));
      }
      const long start = std::ftell(fp);
      if (j == 0) blockline = start;
      if (firstblock) readfield(j, start);
      const bool ended = readrestofline(fp, &line);
      if (!firstblock && startswithname(line, Identif[j])) {
        tell(quiet, "\n\n\nUnable to proceed (sequence name '");
        putid(sink(quiet), Identif[j]);
        tell(quiet, "' at the start of a later block)\n");
        src.stopat(start, "names belong in the first block only");
      }

      // The line's characters: blanks and control characters do not count.
      int count = 0;
      for (char ch : line) {
        const int c = static_cast<unsigned char>(ch);
        if (isblankorcontrol(c)) continue;
        if (j == 0 && a + count < len) {
          if (c == '.') {
            tell(quiet, "\n\n\nUnable to proceed (invalid character '.' at position ");
            tell(quiet, "%d in first sequence)\n", a + count + 1);
            src.stopat(start, "'.' stands for the first sequence's character");
          }
          sc[0][a + count] = static_cast<char>(std::toupper(c));
        } else if (j > 0 && count < w) {
          sc[j][a + count] = (c == '.') ? sc[0][a + count] : static_cast<char>(std::toupper(c));
        }
        count++;
      }

      if (j == 0) {
        if (count == 0) {
          src.message("\n\n\nUnable to proceed (line with length 0 at position %d in sequence '",
                      a + 1, 0);
          src.stopat(start, "no sequence characters on the line");
        }
        if (a + count > len) {
          src.message("\n\n\nUnable to proceed (line too long at position %d in sequence '",
                      len + 1, 0);
          src.stopat(start, printed("%d characters where %d of the %d sites the header declares "
                                   "are left", count, len - a, len));
        }
        w = count;
      } else if (count != w) {
        if (count < w && !ended) {
          src.message("\n\n\nUnable to proceed (missing character at position %d in sequence '",
                      a + count + 1, j);
          src.stopatend(printed("its last line has %d characters, %d were expected", count, w));
        }
        src.message(count < w ? "\n\n\nUnable to proceed (line to short at position %d in sequence '"
                              : "\n\n\nUnable to proceed (line too long at position %d in sequence '",
                    a + std::min(count, w) + 1, j);
        const long first = src.lineat(blockline);
        src.stopat(start, printed("%d characters where the block's first line (line %ld) has %d",
                                 count, first, w));
      }
    }
    a += w;
    firstblock = false;
  }

  // Whatever follows the last block is not part of the alignment: a line
  // too many, or sequences beyond those the header declares.
  if (skipblanksto(src, n - 1, len)) {
    const long start = std::ftell(fp);
    tell(quiet, "\n\n\nUnable to proceed (text after the last block of the alignment)\n");
    src.stopat(start, printed("the header declares %d sequences of %d sites, all read before "
                             "this line", n, len));
  }
}

}  // namespace

void getseqs(std::FILE* fp, int n, int len, cmatrix* Seqchars, cmatrix& Identif,
             const std::string& file) {
  getseqs(fp, n, len, Seqchars, Identif, file, false);
}

void identif2namestr(int n, const cmatrix& Identif, cmatrix& Namestr) {
  const int width = static_cast<int>(Identif.cols());
  for (int i = 0; i < n; i++) {
    int last = -1;
    for (int k = 0; k < width; k++)
      if (Identif[i][k] != ' ' && Identif[i][k] != '\0') last = k;
    for (int k = 0; k <= last; k++) Namestr[i][k] = Identif[i][k];
    Namestr[i][last + 1] = '\0';
  }
}

bool newicksafename(char* id, std::size_t width) {
  bool changed = false;
  for (std::size_t k = 0; k < width; k++) {
    if (id[k] != '\0' && std::strchr(NEWICKSPECIAL, id[k]) != nullptr) {
      id[k] = '_';
      changed = true;
    }
  }
  return changed;
}

void newicknames(int n, cmatrix& Identif) {
  const std::size_t width = Identif.cols();
  std::vector<std::string> before;  // the fields as read, of the names changed
  std::vector<int> changed;
  for (int i = 0; i < n; i++) {
    std::string field(Identif[i], width);
    if (!newicksafename(Identif[i], width)) continue;
    before.push_back(field);
    changed.push_back(i);
    say("WARNING: sequence name '");
    putid(sink(), field.c_str(), width);
    say("' (sequence %d) holds characters that trees reserve (%s);\n", i + 1, NEWICKSPECIAL);
    say("         it becomes '");
    putid(sink(), Identif[i], width);
    say("', and a user tree must name it so\n");
  }
  // A changed name may now equal another one: the two are named as read.
  auto asread = [&](int t) {
    auto at = std::find(changed.begin(), changed.end(), t);
    return at == changed.end() ? std::string(Identif[t], width) : before[at - changed.begin()];
  };
  for (int i : changed) {
    for (int j = 0; j < n; j++) {
      if (j == i || std::memcmp(Identif[i], Identif[j], width) != 0) continue;
      say("\n\n\nUnable to proceed (sequence names '");
      putid(sink(), asread(std::min(i, j)).c_str(), width);
      say("' and '");
      putid(sink(), asread(std::max(i, j)).c_str(), width);
      say("' are the same once reserved characters become '_')\n\n\n");
      stop();
    }
  }
}

Alignment readstrictphylip(std::FILE* fp) {
  Alignment al;
  getsizesites(fp, &al.Maxspc, &al.Maxseqc);
  initid(al.Maxspc, &al.Identif, &al.Namestr);
  getseqs(fp, al.Maxspc, al.Maxseqc, &al.Seqchars, al.Identif, settings.filenames.infilename);
  newicknames(al.Maxspc, al.Identif);
  identif2namestr(al.Maxspc, al.Identif, al.Namestr);
  al.Maxbrnch = 2 * al.Maxspc - 3;
  return al;
}

bool trystrictphylip(std::FILE* fp) {
  int n = 0, m = 0;
  cmatrix ids, names, chars;
  bool read = true;
  try {
    getsizesites(fp, &n, &m, true);
    initid(n, &ids, &names);
    getseqs(fp, n, m, &chars, ids, settings.filenames.infilename, true);
  } catch (const TrialFailed&) {
    read = false;
  }
  std::rewind(fp);
  return read;
}

int fputid(std::FILE* fp, const cmatrix& Identif, int i) {
  return putid(fp, Identif[i], Identif.cols());
}

void fputid10(std::FILE* fp, const cmatrix& Identif, int i) {
  const char* id = Identif[i];
  for (std::size_t k = 0; k < Identif.cols(); k++) std::fputc(id[k] == '\0' ? ' ' : id[k], fp);
}

void fputnexusid(std::FILE* fp, const cmatrix& Identif, int i) {
  const char* id = Identif[i];
  bool quote = false;
  for (std::size_t k = 0; k < Identif.cols() && id[k] != ' ' && id[k] != '\0'; k++)
    quote = quote || std::strchr("(){}[]/\\,;:=*'\"`+-<>", id[k]) != nullptr;
  if (quote) std::fputc('\'', fp);
  fputid(fp, Identif, i);
  if (quote) std::fputc('\'', fp);
}

void fputidpad(std::FILE* fp, const cmatrix& Identif) {
  for (int k = 10; k < idwidth(Identif); k++) std::fputc(' ', fp);
}

int idwidth(const cmatrix& Identif) { return std::max(10, static_cast<int>(Identif.cols())); }

}  // namespace kw
