// File names, their defaults and the prefix rule, the three opening
// routines that ask for another name when a file cannot be opened, and the
// outputs: streams written to, each with the name its failures print.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace kw {

// Longest accepted file name (a 2048-byte buffer with its terminating zero).
constexpr std::size_t FILENAMELENGTH = 2048;

// The run's file names: settings.filenames (the settings' environment).
struct FileNames {
  std::string infilename, intreename;
  std::string outfilename, outtreename, outtreesvgname, outdistname, outtstvname, outeditdistname;
  std::string outsitefreqsname, outlmepsname, outlmsvgname, outqlistname, outlmaptabname;
  std::string outallquartname, outallquartlhname, outsitelhname, outsitelhbname;
  std::string outsiteratename, outsiteratebname, outparamname, insubsetmatrname;
  std::string outpstepname, outptordername, outptallname, ptsplitsfilename;
  std::string mxstatsfilename, nexallname, nexptordername, nexptsplitsname;
  std::string outmodelsname;  // the table of the model selection
};

// The fixed names (of settings.filenames) used when no prefix is ever set.
void setdefaultfilenames();

// type 1: the prefix becomes infilename, type 2: intreename, otherwise it
// stays; then every output name is rebuilt as prefix + "." + suffix, the
// NEXUS names joined into prefix.nex when `joined` is set.
void setfilenames(int type, int joined);

// An output: a stream open for writing or appending with the name its
// failures print. openfiletowrite, openfiletoappend and opentempfile make
// one; closefile checks that every byte written to it reached its file.
// An output still open when it goes (a run stopped by an error or an
// interrupt) is closed unchecked.
class Output {
 public:
  Output() = default;
  Output(std::FILE* fp, std::string name) : fp_(fp), name_(std::move(name)) {}
  Output(Output&& other) noexcept
      : fp_(std::exchange(other.fp_, nullptr)), name_(std::move(other.name_)) {}
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  std::FILE* fp() const { return fp_; }  // null once closed
  const std::string& name() const { return name_; }
  bool isopen() const { return fp_ != nullptr; }

 private:
  friend void closefile(Output& out);
  std::FILE* fp_ = nullptr;
  std::string name_;
};

// Open `name` for reading / writing / appending. openfiletoread returns 0
// when the given name opened, 1 when another name had to be typed.
// A typed name that opens is copied into name; each name that fails is
// named with the system's reason first. Typed names are read from `input`;
// after 11 failed typed names, or at the end of `input`, the run stops with
// status 1.
int openfiletoread(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input);
Output openfiletowrite(std::string& name, const char* purpose, std::FILE* input);
Output openfiletoappend(std::string& name, const char* purpose, std::FILE* input);

// Checks that every byte written to out reached its file (buffered data
// included) and closes it; when not, stops the run with status 1, naming
// the file and the system's reason. A closed output is left as it is.
void closefile(Output& out);

// Closes a stream read from (null: nothing).
void closefile(std::FILE* fp);

// Stops the run as closefile does when a write to out has failed so far
// (what is buffered is written first). Called where a phase of a long run
// ends, so that a full disk stops it early, and in place of fflush (after
// a failed fflush the reason is lost). seen: the reason of a failure the
// caller saw (errno after a failed fprintf), told when the stream kept
// none.
void checkwritten(const Output& out, int seen = 0);

// A temporary file for writing and reading back, an output named by its
// purpose; a file that cannot be made stops the run.
Output opentempfile(const char* purpose);

// Prints that file name could not be written for the system's reason error
// and stops the run with status 1.
[[noreturn]] void writefailed(const std::string& name, int error);

// What write puts into a stream, as a string (a stream in memory).
std::string writetostring(const std::function<void(std::FILE*)>& write);

// One line of at most 99 characters from input; the line end ("\n", "\r"
// or "\r\n") is consumed, the rest of an overlong line is left. End of
// input gives the empty name.
std::string myfgets(std::FILE* input);

}  // namespace kw
