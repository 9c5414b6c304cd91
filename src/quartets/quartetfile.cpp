#include "quartets/quartetfile.hpp"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "align/phylip.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

namespace {

// The check marker, one double; its native bytes on a little-endian machine
// are AF FE AF FE AB CC AB CC.
const double checkdouble = std::bit_cast<double>(std::uint64_t{0xCCABCCABFEAFFEAFULL});

// Words of the file (version, taxon names) are kept up to this buffer size.
constexpr std::size_t WORDBUFFER = 128;

// Closes the file however the reader ends.
struct FileCloser {
  std::FILE* fp;
  ~FileCloser() { closefile(fp); }
};

[[noreturn]] void stop(int wait) { kw_exit(1, nullptr, 0, __FILE__, __LINE__, wait); }

void skipspace(std::FILE* fp) {
  int ch;
  while ((ch = std::getc(fp)) != EOF && std::isspace(ch)) {
  }
  if (ch != EOF) std::ungetc(ch, fp);
}

// Matches text in the file; a white-space character of text matches any run
// of white space, none included.
bool literal(std::FILE* fp, const char* text) {
  for (; *text != '\0'; text++) {
    if (std::isspace(static_cast<unsigned char>(*text))) {
      skipspace(fp);
      continue;
    }
    int ch = std::getc(fp);
    if (ch != static_cast<unsigned char>(*text)) {
      if (ch != EOF) std::ungetc(ch, fp);
      return false;
    }
  }
  return true;
}

// The next white-space delimited word into buf; of a longer word the first
// WORDBUFFER - 1 characters are kept and the rest is skipped. False (and an
// empty buf) at the end of the file.
bool word(std::FILE* fp, char (&buf)[WORDBUFFER]) {
  skipspace(fp);
  std::size_t len = 0;
  int ch;
  while ((ch = std::getc(fp)) != EOF && !std::isspace(ch))
    if (len < WORDBUFFER - 1) buf[len++] = static_cast<char>(ch);
  if (ch != EOF) std::ungetc(ch, fp);
  buf[len] = '\0';
  return len > 0;
}

// An unsigned decimal number; a value beyond 64 bits stays at the largest.
bool number(std::FILE* fp, std::uint64_t* value) {
  skipspace(fp);
  std::uint64_t v = 0;
  bool any = false;
  int ch;
  while ((ch = std::getc(fp)) != EOF && std::isdigit(ch)) {
    std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
    v = (v > (UINT64_MAX - digit) / 10) ? UINT64_MAX : v * 10 + digit;
    any = true;
  }
  if (ch != EOF) std::ungetc(ch, fp);
  *value = v;
  return any;
}

// Reads 8 bytes and compares them, as a double, with the marker. A short
// read (a truncated file) keeps zero bytes in place of the missing ones and
// fails, as does a body that was already short (whole false); the message
// names the file and which marker, where it was expected.
bool checkmarker(std::FILE* fp, bool whole, const std::string& name, const char* which) {
  const long at = std::ftell(fp);
  unsigned char bytes[sizeof(double)] = {};
  std::size_t got = std::fread(bytes, 1, sizeof bytes, fp);
  double value;
  std::memcpy(&value, bytes, sizeof value);
  if (whole && got == sizeof bytes && value == checkdouble) return true;
  std::printf(
      "\n\n\nUnable to proceed (starting check double in quartet file does not match: "
      "'%f' != '%f')\n",
      checkdouble, value);
  if (!whole || got < sizeof bytes)
    std::printf("%s ends before %s\n\n", name.c_str(), which);
  else
    std::printf("%s, byte %ld: %s (AF FE AF FE AB CC AB CC) was expected\n\n", name.c_str(), at + 1,
                which);
  return false;
}

}  // namespace

void writecheckdouble(std::FILE* fp) { std::fwrite(&checkdouble, sizeof checkdouble, 1, fp); }

void writekwqfheader(std::FILE* fp, const cmatrix& Identif, int type) {
  const int n = static_cast<int>(Identif.rows());
  static const char* const tags[] = {"BB", "BA", "LB", "LA", "EB", "EA", "LN", "EN"};
  if (type < 0 || type > 8) return;
  if (type == 0) {
    std::fprintf(fp, "KWADRIX\n%s\n\n", KW_VERSION);
    std::fprintf(fp, "species: %d\n", n);
    std::fprintf(fp, "quartets: %lu\n", static_cast<unsigned long>(numquarts(n)));
    std::fprintf(fp, "bytes: %lu\n\n", static_cast<unsigned long>(quartetbytes(n)));
  } else {
    std::fprintf(fp, "##KWQF-%s (KWADRIX %s)\n%d\n", tags[type - 1], KW_VERSION, n);
  }
  for (int i = 0; i < n; i++) {
    fputid(fp, Identif, i);
    std::fputc('\n', fp);
  }
  std::fputc('\n', fp);
  if (type == 0 || type == 1 || type == 3 || type == 5) writecheckdouble(fp);
}

void writeallquarts(const Settings& s, const cmatrix& Identif, std::string& name,
                    const ucvector& store) {
  const int n = static_cast<int>(Identif.rows());
  std::printf("Writing quartet file: %s\n", name.c_str());
  Output out = openfiletowrite(name, "all quartets", s.stdinput_fp);
  writekwqfheader(out.fp(), Identif, 0);
  std::fwrite(store.data(), 1, static_cast<std::size_t>(quartetbytes(n)), out.fp());
  writecheckdouble(out.fp());
  closefile(out);
}

void readallquarts(const Settings& s, int n, const cmatrix& Namestr, std::string& name,
                   ucvector& store) {
  std::FILE* fp = nullptr;
  openfiletoread(&fp, name, "all quartets", s.stdinput_fp);
  FileCloser closer{fp};

  // Header. Whatever cannot be read leaves counts that do not match.
  char version[WORDBUFFER] = "";
  std::uint64_t species = 0, quartets = 0, bytes = 0;
  bool ok = literal(fp, "KWADRIX\n") && word(fp, version) && literal(fp, "\n\nspecies: ") &&
            number(fp, &species) && literal(fp, "\nquartets: ") && number(fp, &quartets) &&
            literal(fp, "\nbytes: ") && number(fp, &bytes) && literal(fp, "\n\n");
  const std::uint64_t expectedbytes = quartetbytes(n);
  if (!ok || species != static_cast<std::uint64_t>(n) || quartets != numquarts(n) ||
      bytes != expectedbytes) {
    std::printf("ERROR: Parameters in quartet file %s do not match!!!\n", name.c_str());
    if (ok)
      std::printf("       the file is of %llu species, %llu quartets and %llu bytes; this alignment "
                  "has %d, %llu and %llu\n",
                  static_cast<unsigned long long>(species), static_cast<unsigned long long>(quartets),
                  static_cast<unsigned long long>(bytes), n,
                  static_cast<unsigned long long>(numquarts(n)),
                  static_cast<unsigned long long>(expectedbytes));
    else
      std::printf("       its header is not that of a quartet file (KWADRIX, the version, species, "
                  "quartets, bytes)\n");
    stop(s.exit_wait_optn);
  }
  std::printf("Reading quartet file: %s\n", name.c_str());
  std::printf("   generated by: KWADRIX %s\n", version);
  std::printf("   current:      KWADRIX %s\n", KW_VERSION);
  std::printf("   %d species, %lu quartets, %lu bytes\n", n, static_cast<unsigned long>(quartets),
              static_cast<unsigned long>(bytes));

  for (int i = 0; i < n; i++) {
    char taxon[WORDBUFFER] = "";
    word(fp, taxon);
    skipspace(fp);
    if (std::strcmp(taxon, Namestr[i]) != 0) {
      std::printf(
          "\n\n\nUnable to proceed (species in quartet file does not match: '%s' != '%s')\n", taxon,
          Namestr[i]);
      std::printf("%s: name %d of the file, which must name the alignment's taxa in their order\n\n",
                  name.c_str(), i + 1);
      stop(s.exit_wait_optn);
    }
    std::printf("   %3d. %s\n", i + 1, taxon);
  }
  std::printf("\n");

  if (!checkmarker(fp, true, name, "the start marker after the names")) stop(s.exit_wait_optn);
  std::printf("start check double: OK\n");
  bool whole =
      std::fread(store.data(), 1, static_cast<std::size_t>(expectedbytes), fp) == expectedbytes;
  if (!checkmarker(fp, whole, name, "the end marker after the quartet codes"))
    stop(s.exit_wait_optn);
  std::printf("final check double: OK\n");
}

}  // namespace kw
