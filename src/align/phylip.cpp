#include "align/phylip.hpp"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

Alignment alignment;

namespace {

// Bytes below 32 and DEL are control characters; bytes from 128 up count as
// printable, so that names in any 8-bit encoding are kept as they are.
bool iscontrol(int c) { return c < 32 || c == 127; }
bool isblankorcontrol(int c) { return c == ' ' || iscontrol(c); }
bool islineend(int c) { return c == '\n' || c == '\r'; }

[[noreturn]] void stop() { kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn); }

// Writes a 10-character name field up to its first space; returns the
// number of characters written.
int putid(std::FILE* fp, const char* id) {
  int k = 0;
  for (; k < 10 && id[k] != ' ' && id[k] != '\0'; k++) std::fputc(id[k], fp);
  return k;
}

// Prints "<head><position><middle>" + name i of the table being read +
// "')\n\n\n" and stops. The table is the alignment's own when the alignment
// is read, that of the other file (the taxon subsets) when it is read.
[[noreturn]] void failat(const char* head, int position, const cmatrix& names, int i) {
  std::printf(head, position);
  putid(stdout, names[i]);
  std::printf("')\n\n\n");
  stop();
}

int nextcharacter(std::FILE* fp, const cmatrix& names, int i, int pos) {
  for (;;) {
    int c = std::getc(fp);
    if (c == EOF)
      failat("\n\n\nUnable to proceed (missing character at position %d in sequence '", pos + 1,
             names, i);
    if (islineend(c)) return c;
    if (!isblankorcontrol(c)) return c;
  }
}

void skipblanks(std::FILE* fp, const cmatrix& names, int i, int pos) {
  int c;
  do {
    c = std::getc(fp);
    if (c == EOF)
      failat("\n\n\nUnable to proceed (missing character at position %d in sequence '", pos + 1,
             names, i);
  } while (isblankorcontrol(c));
  if (std::ungetc(c, fp) == EOF)
    failat("\n\n\nUnable to proceed (positioning error at position %d in sequence '", pos + 1,
           names, i);
}

void skipline(std::FILE* fp, const cmatrix& names, int i, int pos) {
  for (;;) {
    int c = std::getc(fp);
    if (c == EOF)
      failat("Unable to proceed (missing newline at position %d in sequence '", pos + 1, names, i);
    if (islineend(c)) return;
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

// Whether the file behind fp is a regular file shorter than `bytes`.
bool fileshorterthan(std::FILE* fp, double bytes) {
  struct stat st;
  return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<double>(st.st_size) < bytes;
}

}  // namespace

void getsizesites(std::FILE* fp, int* numspc, int* numsites) {
  long long spc = 0, sites = 0;
  if (!readint(fp, &spc)) {
    std::printf("\n\n\nUnable to proceed (missing number of sequences)\n\n\n");
    stop();
  }
  if (!readint(fp, &sites)) {
    std::printf("\n\n\nUnable to proceed (missing number of sites)\n\n\n");
    stop();
  }
  if (spc < 3) {
    std::printf("\n\n\nUnable to proceed (less than 3 sequences - no tree possible)\n\n\n");
    stop();
  }
  // 2 * Maxspc - 3 branches must fit an int.
  if (spc > INT_MAX / 2) {
    std::printf("\n\n\nUnable to proceed (number of sequences too large)\n\n\n");
    stop();
  }
  if (sites > INT_MAX) {
    std::printf("\n\n\nUnable to proceed (number of sites too large)\n\n\n");
    stop();
  }
  Settings& s = settings;
  s.seqnumcheck = 0;
  if (spc == 3) {
    std::printf("\n\n\nLess than 4 sequences: No quartet methods possible!!!\n\n\n");
    std::printf("Parameter estimation and tree testing is still possible.\n\n\n");
    s.seqnumcheck = 1;
  }
  std::fprintf(stderr, "ULI=%d\n", static_cast<int>(sizeof(unsigned long)));
  if (spc > 65538) {
    std::printf("\n\n\nMore than 65538 sequences: No quartet puzzling available!!!\n");
    std::printf("Parameter estimation, likelihood mapping, and tree testing is still possible.\n\n\n");
    s.seqnumcheck = 2;
  }
  if (s.seqnumcheck != 0) {
    if (s.kwadrixmode == 0) s.kwadrixmode = 1;
    if (s.seqnumcheck == 1 && s.typ_optn == 1) s.typ_optn = 0;
  }
  if (sites < 1) {
    std::printf("\n\n\nUnable to proceed (no sequence sites)\n\n\n");
    stop();
  }
  *numspc = static_cast<int>(spc);
  *numsites = static_cast<int>(sites);
}

void initid(int n, cmatrix* Identif, cmatrix* Namestr) {
  // Rows start empty (all zero); readid fills each row with its 10 characters.
  *Identif = new_cmatrix(n, 10);
  *Namestr = new_cmatrix(n, 11);
}

int readnextcharacter(std::FILE* fp, int i, int pos) {
  return nextcharacter(fp, alignment.Identif, i, pos);
}

void skipcntrl(std::FILE* fp, int i, int pos) { skipblanks(fp, alignment.Identif, i, pos); }

void skiprestofline(std::FILE* fp, int i, int pos) { skipline(fp, alignment.Identif, i, pos); }

void readid(std::FILE* fp, int i, cmatrix& Identif) {
  char* id = Identif[i];
  for (int k = 0; k < 10; k++) {
    int c = std::getc(fp);
    if (c == EOF || iscontrol(c)) {
      std::printf("\n\n\nUnable to proceed (no name for sequence %d)\n\n\n", i + 1);
      stop();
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

void getseqs(std::FILE* fp, int n, int len, cmatrix* Seqchars, cmatrix& Identif) {
  // A header that declares far more characters than the file can hold would
  // otherwise end in an allocation failure; say what is wrong instead.
  cmatrix chars = cmatrix::try_create(n, len);
  if (!chars) {
    if (fileshorterthan(fp, static_cast<double>(n) * static_cast<double>(len))) {
      std::printf("\n\n\nUnable to proceed (header declares %d sequences of length %d, "
                  "more than the file holds)\n\n\n", n, len);
      stop();
    }
    maerror("sequence characters in getseqs");
  }
  *Seqchars = std::move(chars);
  cmatrix& sc = *Seqchars;

  std::unordered_set<std::string_view> names;
  auto readname = [&](int j) {
    readid(fp, j, Identif);
    if (!names.insert(std::string_view(Identif[j], 10)).second) {
      std::printf("\n\n\nUnable to proceed (multiple occurence of sequence name '");
      putid(stdout, Identif[j]);
      std::printf("')\n\n\n");
      stop();
    }
  };

  bool firstblock = true;
  int a = 0;
  while (a < len) {
    // First sequence of the block: its line decides the block width.
    skipline(fp, Identif, 0, a);
    skipblanks(fp, Identif, 0, a);
    if (firstblock) readname(0);
    int w = 0;
    for (;;) {
      int c = nextcharacter(fp, Identif, 0, a + w);
      if (islineend(c)) break;
      if (c == '.') {
        std::printf("\n\n\nUnable to proceed (invalid character '.' at position ");
        std::printf("%d in first sequence)\n\n\n", a + w + 1);
        stop();
      }
      sc[0][a + w] = static_cast<char>(std::toupper(c));
      w++;
      if (a + w == len) {
        skipline(fp, Identif, 0, a + w);
        break;
      }
    }
    if (w == 0)
      failat("\n\n\nUnable to proceed (line with length 0 at position %d in sequence '", a + 1,
             Identif, 0);

    for (int j = 1; j < n; j++) {
      if (j > 1) skipline(fp, Identif, j - 1, a + w);
      skipblanks(fp, Identif, j, a);
      if (firstblock) readname(j);
      for (int k = 0; k < w; k++) {
        int c = nextcharacter(fp, Identif, j, a + k);
        if (islineend(c))
          failat("\n\n\nUnable to proceed (line to short at position %d in sequence '", a + k + 1,
                 Identif, j);
        sc[j][a + k] = (c == '.') ? sc[0][a + k] : static_cast<char>(std::toupper(c));
      }
    }
    a += w;
    firstblock = false;
  }
}

void identif2namestr(int n, const cmatrix& Identif, cmatrix& Namestr) {
  for (int i = 0; i < n; i++) {
    int last = -1;
    for (int k = 0; k < 10; k++)
      if (Identif[i][k] != ' ' && Identif[i][k] != '\0') last = k;
    for (int k = 0; k <= last; k++) Namestr[i][k] = Identif[i][k];
    Namestr[i][last + 1] = '\0';
  }
}

void readsequencefile(std::FILE* fp, int* Maxspc, int* Maxseqc, cmatrix* Identif, cmatrix* Namestr,
                      cmatrix* Seqchars) {
  getsizesites(fp, Maxspc, Maxseqc);
  initid(*Maxspc, Identif, Namestr);
  getseqs(fp, *Maxspc, *Maxseqc, Seqchars, *Identif);
  identif2namestr(*Maxspc, *Identif, *Namestr);
}

int fputid(std::FILE* fp, int i) { return putid(fp, alignment.Identif[i]); }

void fputid10(std::FILE* fp, int i) {
  const char* id = alignment.Identif[i];
  for (int k = 0; k < 10; k++) std::fputc(id[k] == '\0' ? ' ' : id[k], fp);
}

}  // namespace kw
