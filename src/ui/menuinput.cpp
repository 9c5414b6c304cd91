// Reading the answers of the settings menu, and what its parts share.
#include "ui/menuparts.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw::menu {

[[noreturn]] void stopmenu(int status) {
  kw_exit(status, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

namespace {

// The answers ran out before "y": a parameter file without its last line,
// or a closed terminal. Waiting for more would wait forever.
[[noreturn]] void inputended() {
  std::printf("\n\n\nUnable to proceed (input ended before the settings were confirmed)\n\n\n");
  stopmenu(1);
}

// After the line end c just read: a '\r' with a '\n' behind it ends one
// line, not two (lines may end in "\n", "\r\n" or a lone "\r").
void endline(std::FILE* in, int c) {
  if (c != '\r') return;
  const int next = std::getc(in);
  if (next != '\n' && next != EOF) std::ungetc(next, in);
}

bool islineend(int c) { return c == '\n' || c == '\r'; }

// Discards the rest of the current line, its line end included.
void skipline(std::FILE* in) {
  int c;
  do {
    c = std::getc(in);
  } while (!islineend(c) && c != EOF);
  endline(in, c);
}

// The next word of input, skipping blanks and line ends before it as a
// free-format read does; the rest of its line is discarded.
std::string readword(std::FILE* in) {
  int c;
  do {
    c = std::getc(in);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) inputended();
  std::string word;
  while (c != EOF && !std::isspace(c)) {
    word += static_cast<char>(c);
    c = std::getc(in);
  }
  if (islineend(c))
    endline(in, c);
  else if (c != EOF)
    skipline(in);
  return word;
}

}  // namespace

int readlinestart(std::FILE* in) {
  int c = std::getc(in);
  if (c == EOF) inputended();
  if (islineend(c)) {
    endline(in, c);
    return '\n';  // an empty line, however it ends
  }
  skipline(in);
  return c;
}

namespace {

// The answer that is no number where one is needed is refused; the
// setting it was for stays as it was.
Typed refuse(const std::string& word, const char* what) {
  std::printf("\n\n\n\"%s\" is not %s; the setting stays as it was\n", word.c_str(), what);
  return Typed::refused;
}

}  // namespace

Typed readdouble(std::FILE* in, double* value, bool fallback) {
  std::string word = readword(in);
  char* end = nullptr;
  double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || std::isnan(v))
    return fallback ? Typed::none : refuse(word, "a number");
  if (*end != '\0') return refuse(word, "a number");
  *value = v;  // beyond the range of a double: infinite, outside every range
  return Typed::number;
}

Typed readinteger(std::FILE* in, long long* value, bool fallback) {
  std::string word = readword(in);
  char* end = nullptr;
  long long v = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str()) return fallback ? Typed::none : refuse(word, "a whole number");
  if (*end != '\0') return refuse(word, "a whole number");
  *value = v;  // beyond a long long: the largest one, outside every range
  return Typed::number;
}

void prompt(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

Typed boundedvalue(std::FILE* in, const char* note, const char* label, double lo, double hi,
                   int decimals, double* value) {
  std::printf("%s%s (%.*f-%.*f): ", note, label, decimals, lo, decimals, hi);
  std::fflush(stdout);
  double v = 0.0;
  if (decimals == 0) {
    long long whole = 0;
    Typed t = readinteger(in, &whole, true);
    if (t != Typed::number) return t;
    v = static_cast<double>(whole);
  } else {
    Typed t = readdouble(in, &v, true);
    if (t != Typed::number) return t;
  }
  if (!(v >= lo && v <= hi)) return Typed::none;
  *value = v;
  return Typed::number;
}

bool doublets() { return settings.data_optn == 0 && settings.SH_optn == 1; }
bool singlenucs() { return settings.data_optn == 0 && settings.nuc_optn == 1; }
bool tnmodel() { return singlenucs() && settings.TN_optn == 1; }
bool gtrmodel() { return singlenucs() && settings.GTR_optn == 1; }

void retranslate(Alignment& al) {
  translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar, &al.Seqgapchar,
                   &al.Seqotherchar);
}

const char* yesno(int flag) { return flag ? "Yes" : "No"; }

}  // namespace kw::menu
