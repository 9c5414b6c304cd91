#include "align/ncltext.hpp"

#include <cctype>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "align/seqreaders.hpp"

namespace kw {

NclReader::NclReader()
    : MultiFormatReader(PublicNexusReader::NEXUS_TAXA_BLOCK_BIT |
                            PublicNexusReader::NEXUS_CHARACTERS_BLOCK_BIT |
                            PublicNexusReader::NEXUS_TREES_BLOCK_BIT,
                        NxsReader::IGNORE_WARNINGS) {}

namespace {

// NEXUS is a format of printable ASCII. The library indexes its tables by
// the bytes of a file (a MISSING or GAP symbol outside ASCII is read before
// any bound is checked), so other bytes are refused before it sees them;
// comments may hold any byte but control characters. A file that ends
// inside parentheses, or an empty comment inside them, stops the
// library's reader of a tree (an assertion that ends the process): the
// first is refused here, at the parenthesis; an empty comment, which says
// nothing, is handed on as blanks (the places of the faults stay).
std::string preparenexustext(const std::string& text) {
  std::string prepared = text;
  int line = 1, column = 0, depth = 0, parentheses = 0, openline = 0, opencolumn = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    column++;
    if (c == '\n') {
      line++;
      column = 0;
      continue;
    }
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    const bool control = (u < ' ' && !blank) || u == 127;
    if (control || (u >= 128 && depth == 0))
      throw ReadFault{"error in NEXUS file", line, column,
                      "a character that is not printable ASCII (code " + std::to_string(u) + ")"};
    if (depth > 0) {
      if (c == '[') depth++;
      if (c == ']') depth--;
    } else if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '[' && i + 1 < text.size() && text[i + 1] == ']') {
        prepared[i] = prepared[i + 1] = ' ';
        column++;
        i++;
        continue;
      }
      if (c == '[') depth = 1;
      if (c == '(' && parentheses++ == 0) {
        openline = line;
        opencolumn = column;
      }
      if (c == ')' && parentheses > 0) parentheses--;
    }
  }
  if (parentheses > 0)
    throw ReadFault{"error in NEXUS file", openline, opencolumn,
                    "the file ends before this parenthesis is closed"};
  return prepared;
}

// Whether the word at offset at is word (lower case), in any case.
bool wordat(const std::string& text, std::size_t at, const char* word) {
  for (std::size_t k = 0; word[k] != '\0'; k++)
    if (at + k >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[at + k])) != word[k])
      return false;
  return true;
}

// The library makes its tables as large as a DIMENSIONS command says
// before it reads the data. A matrix takes a byte of the file for every
// cell at least, and a taxon a byte: dimensions beyond what the file holds
// are refused before they are allocated. Each NCHAR goes with the last
// NTAX before it.
void checkdimensions(const std::string& text) {
  const double size = static_cast<double>(text.size());
  double ntax = 1;
  long line = 1;
  for (std::size_t at = 0; at < text.size(); at++) {
    if (text[at] == '\n') line++;
    const bool tax = wordat(text, at, "ntax");
    if (!tax && !wordat(text, at, "nchar")) continue;
    std::size_t p = at + (tax ? 4 : 5);
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) p++;
    if (p >= text.size() || text[p] != '=') continue;
    p++;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) p++;
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) continue;
    const double value = std::strtod(text.c_str() + p, nullptr);
    if (tax) ntax = value;
    if (value > size || (!tax && value * ntax > size))
      throw ReadFault{"error in NEXUS file", line, 0,
                      "the DIMENSIONS command declares more than the file holds"};
  }
}

}  // namespace

void readnexustext(NclReader& reader, const std::string& text) {
  checkdimensions(text);
  std::istringstream in(preparenexustext(text));
  try {
    reader.ReadStream(in, MultiFormatReader::NEXUS_FORMAT);
  } catch (const std::bad_alloc&) {
    throw ReadFault{"not enough memory for the NEXUS file", -1, 0, ""};
  } catch (const NxsException& e) {
    std::string what = e.msg;
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ' || what.back() == '.'))
      what.pop_back();
    for (char& c : what)
      if (c == '\n') c = ' ';
    throw ReadFault{"error in NEXUS file", e.line > 0 ? e.line : -1, e.col, what};
  }
}

std::string nexusname(const std::string& label) {
  std::string name = label;
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 127) c = '_';
  }
  return name;
}

}  // namespace kw

// The library stops the process when its own checks of what it has read
// fail. Defined here, in place of the library's, such a check is a fault of
// the file, told with the library's other faults (its place unknown).
void ncl_assertion_failed(char const* expr, char const* function, char const*, long) {
  throw NxsException(std::string("the file is inconsistent (") + function + ": " + expr + ")");
}
