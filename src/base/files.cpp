/*
 * Keeps the names of the run's files in the shared settings and opens, checks and closes the
 * streams behind them. A file that won't open leads to a prompt for another name, and the name
 * that worked is written back to the caller's string. Streams for writing travel as Output objects
 * that own them. Write errors surface only through closefile or checkwritten, which end the run by
 * way of writefailed and kw_exit; an Output that is merely destroyed or overwritten closes its
 * stream silently.
 */
#include "base/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/arrays.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

// Writes what fp buffers; the system's reason when that or an earlier
// write failed, else 0. A failure seen only by the error flag (its reason
// gone with the bytes) is an input/output error.
int writeerror(std::FILE* fp) {
  // Cleared first, so that a reason left by an earlier call is not taken for this flush's.
  errno = 0;
  if (std::fflush(fp) != 0) return errno != 0 ? errno : EIO;
  return std::ferror(fp) ? EIO : 0;
}

}  // namespace

void setdefaultfilenames() {
  FileNames& f = settings.filenames;
  f.infilename = "infile";
  f.intreename = "intree";
  f.outfilename = "outfile";
  f.outtreename = "outtree";
  f.outtreesvgname = "outtree.svg";
  f.outdistname = "outdist";
  f.outtstvname = "outtstv";
  f.outeditdistname = "outeditdist";
  f.outsitefreqsname = "outsitefreqs";
  f.outlmepsname = "outlm.eps";
  f.outlmsvgname = "outlm.svg";
  f.outqlistname = "outqlist";
  f.outlmaptabname = "outlmaptab";
  f.outallquartname = "outallquart";
  f.outallquartlhname = "outallquartlh";
  f.outsitelhname = "outsitelh";
  f.outsitelhbname = "outsitelhb";
  f.outsiteratename = "outsiterate";
  f.outsiteratebname = "outsiterateb";
  f.outparamname = "outparam";
  f.insubsetmatrname = "insubsetmatr";
  f.outpstepname = "outpstep";
  f.outptordername = "outptorder";
  f.outptallname = "outptall";
  f.ptsplitsfilename = "outptsplits";
  f.mxstatsfilename = "outmxstats";
  f.nexallname = "outall.nex";
  f.nexptordername = "outptorder.nex";
  f.nexptsplitsname = "outptsplits.nex";
  f.outmodelsname = "outmodels";
}

// Type 1 takes the prefix from infilename and 2 from intreename; any other value keeps the prefix
// already set. Those two names are not changed here. With the prefix "data.phy" the tree goes to
// "data.phy.tree".
void setfilenames(int type, int joined) {
  FileNames& f = settings.filenames;
  std::string& prefix = settings.fileprefixname;
  if (type == 1) prefix = f.infilename;
  if (type == 2) prefix = f.intreename;
  auto name = [&](const char* suffix) { return prefix + "." + suffix; };
  f.outfilename = name("kwadrix");
  f.outtreename = name("tree");
  f.outtreesvgname = name("tree.svg");
  f.outdistname = name("dist");
  f.outtstvname = name("tstv");
  f.outeditdistname = name("editdist");
  f.outsitefreqsname = name("sitefreqs");
  f.outlmepsname = name("eps");
  f.outlmsvgname = name("svg");
  f.outqlistname = name("qlist");
  f.outlmaptabname = name("lmaptab");
  f.outallquartname = name("allquart");
  f.outallquartlhname = name("allquartlh");
  f.outsitelhname = name("sitelh");
  f.outsitelhbname = name("sitelhb");
  f.outsiteratename = name("siterate");
  f.outsiteratebname = name("siterateb");
  f.outparamname = name("param");
  f.insubsetmatrname = name("subsetmatr");
  f.outpstepname = name("pstep");
  f.outptordername = name("ptorder");
  f.outptallname = name("ptall");
  f.ptsplitsfilename = name("splits");
  f.mxstatsfilename = name("mxstats");
  f.outmodelsname = name("models");
  f.nexallname = name("nex");
  // With joined set, these two names equal nexallname, so opening one of them with mode "w" would
  // empty what the others had written.
  f.nexptordername = joined ? name("nex") : name("ptorder.nex");
  f.nexptsplitsname = joined ? name("nex") : name("ptsplits.nex");
}

// Returns at most 99 characters without the line end; what is left of a longer line stays in the
// stream for the next call. An empty result may be a blank line or the end of input.
std::string myfgets(std::FILE* input) {
  std::string s;
  while (s.size() < 99) {
    int c = std::getc(input);
    if (c == EOF) break;  // a last line without its line end still counts
    if (c == '\r') {  // "\r\n" is one line end
      const int next = std::getc(input);
      if (next != '\n' && next != EOF) std::ungetc(next, input);
      break;
    }
    if (c == '\n') break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

namespace {

// Reads a typed name; the end of the input stops the run at once, since no
// further name can ever come.
std::string typedname(std::FILE* input) {
  std::string s = myfgets(input);
  // Only an empty result at the end counts as the end: a name typed without a line end is still
  // used, and a blank line is passed on as a name.
  if (s.empty() && (std::feof(input) || std::ferror(input))) {
    std::printf("\n\n\nUnable to proceed (end of input while waiting for a file name)\n\n\n");
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  return s;
}

// Says which file could not be opened and the system's reason.
void cannotopen(const std::string& name, const char* how, int error) {
  std::printf("Cannot open file '%s' for %s: %s", name.c_str(), how, std::strerror(error));
}

// Returns 0 when the given name opened and 1 when a typed one did; name changes only in the second
// case. The text in failed is a printf format with one %s for the typed name.
int openfile(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input,
             const char* mode, const char* how, const char* failed, const char* askagain) {
  *fp = std::fopen(name.c_str(), mode);
  if (*fp != nullptr) return 0;
  std::printf("\n\n\n");
  cannotopen(name, how, errno);
  std::printf("\n\n\nPlease enter a file name for the %s: ", purpose);
  std::fflush(stdout);
  std::string typed = typedname(input);
  int trials = 0;
  while ((*fp = std::fopen(typed.c_str(), mode)) == nullptr) {
    // Saved before the printing below can overwrite errno.
    const int error = errno;
    // The name passed in is not counted: the eleventh typed name that fails ends the run.
    if (++trials >= 11) {
      std::printf("\n\n\nToo many trials - quitting ...\n");
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
    }
    std::printf("\n");
    cannotopen(typed, how, error);
    std::printf("\n");
    std::printf(failed, typed.c_str());
    std::printf("%s", askagain);
    std::fflush(stdout);
    typed = typedname(input);
  }
  std::printf("\n");
  name = typed;
  return 1;
}

}  // namespace

int openfiletoread(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input) {
  return openfile(fp, name, purpose, input, "r", "reading", "File '%s' not found, ",
                  "please enter alternative name: ");
}

// Mode "w" empties an existing file. The Output is built after openfile returns, so it carries the
// name that really opened.
Output openfiletowrite(std::string& name, const char* purpose, std::FILE* input) {
  std::FILE* fp = nullptr;
  openfile(&fp, name, purpose, input, "w", "writing", "File '%s' not created, ",
           "please enter other name: ");
  return Output(fp, name);
}

Output openfiletoappend(std::string& name, const char* purpose, std::FILE* input) {
  std::FILE* fp = nullptr;
  openfile(&fp, name, purpose, input, "a", "appending", "File '%s' not created, ",
           "please enter other name: ");
  return Output(fp, name);
}

// Does not return to its caller, since kw_exit throws.
void writefailed(const std::string& name, int error) {
  std::printf("\n\n\nUnable to proceed (file '%s' could not be written: %s)\n\n\n", name.c_str(),
              std::strerror(error));
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    if (fp_ != nullptr) std::fclose(fp_);
    fp_ = std::exchange(other.fp_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

// The result of fclose is dropped because a destructor must not throw, least of all while KwExit
// unwinds the stack.
Output::~Output() {
  if (fp_ != nullptr) std::fclose(fp_);
}

void closefile(Output& out) {
  // Taken out of the Output before writefailed can throw, so its destructor won't close the stream
  // twice; a second call finds null and does nothing.
  std::FILE* fp = std::exchange(out.fp_, nullptr);
  if (fp == nullptr) return;
  int error = writeerror(fp);
  errno = 0;
  // The stream is closed even after a failed flush, and the earlier error is the one reported.
  if (std::fclose(fp) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) writefailed(out.name_, error);
}

void closefile(std::FILE* fp) {
  if (fp != nullptr) std::fclose(fp);
}

void checkwritten(const Output& out, int seen) {
  if (out.fp() == nullptr) return;
  int error = writeerror(out.fp());
  // A reason the caller noted earlier replaces only the general EIO: with seen at ENOSPC the
  // message tells of a full disk, while a more exact reason from the flush stands.
  if (error == EIO && seen != 0) error = seen;
  if (error != 0) writefailed(out.name(), error);
}

Output opentempfile(const char* purpose) {
  std::FILE* fp = std::tmpfile();
  if (fp == nullptr) {
    std::printf("\n\n\nUnable to proceed (no temporary file for the %s: %s)\n\n\n", purpose,
                std::strerror(errno));
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  // The system removes the file when it is closed; the name here only serves messages and is no
  // path.
  return Output(fp, std::string("temporary file for the ") + purpose);
}

std::string writetostring(const std::function<void(std::FILE*)>& write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* fp = open_memstream(&buffer, &size);
  if (fp == nullptr) maerror("stream in memory");
  write(fp);
  // Buffer and size are only settled once the stream is flushed or closed, so this comes before
  // the copy; write must leave fp open.
  std::fclose(fp);
  std::string text(buffer, size);
  std::free(buffer);  // open_memstream's buffer comes from malloc
  return text;
}

}  // namespace kw
