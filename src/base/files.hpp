// File names, their defaults and the prefix rule, and the three opening
// routines that ask for another name when a file cannot be opened.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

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

// Open `name` for reading / writing / appending. Return 0 when the given
// name opened, 1 when another name had to be typed (it is copied into name).
// Each name that fails is named with the system's reason first.
// Typed names are read from `input`; after 11 failed typed names, or at the
// end of `input`, the run stops with status 1.
int openfiletoread(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input);
int openfiletowrite(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input);
int openfiletoappend(std::FILE** fp, std::string& name, const char* purpose, std::FILE* input);

// Streams opened for writing or appending are outputs: closefile checks
// that every byte written to one reached its file (buffered data included)
// and, when not, stops the run with status 1, naming the file and the
// system's reason. Other streams are just closed.
void closefile(std::FILE* fp);

// Stops the run as closefile does when a write to the output fp has failed
// so far (what is buffered is written first). Called where a phase of a
// long run ends, so that a full disk stops it early, and in place of
// fflush (after a failed fflush the reason is lost); a stream that is no
// output is just flushed. seen: the reason of a failure the caller saw
// (errno after a failed fprintf), told when the stream kept none.
void checkwritten(std::FILE* fp, int seen = 0);

// A temporary file for writing and reading back, checked as the outputs
// are (its failures name it by purpose); a file that cannot be made stops
// the run. Closed with closefile.
std::FILE* opentempfile(const char* purpose);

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
