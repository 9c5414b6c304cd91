// The command line: options, file names, usage texts, and the interactive
// argument entry for programs started by a click.
#pragma once

#include <string>
#include <vector>

namespace kw {

// Reads the arguments (argv[0] is the program name), sets the settings and,
// with a prefix known, builds all output file names.
void scancmdline(int argc, char** argv);
// The same on an argument list already split into words.
void scanarguments(const std::vector<std::string>& args);

// The words of a command line joined by blanks, each quoted for a POSIX
// shell where it holds anything but letters, digits and _./=+,:@%-, so
// that the text pasted into a shell runs the same command.
std::string commandlinetext(const std::vector<std::string>& args);

// Interactive argument entry on standard input; returns the new argument
// list with an empty program name in slot 0.
std::vector<std::string> getintargv();

[[noreturn]] void printusage(const char* progname);
[[noreturn]] void printusagehhh(const char* progname);
[[noreturn]] void printversion(const char* progname);

// Whether the last path component of the program name contains "click",
// "CLICK" or "Click".
bool isclickname(const std::string& progname);

}  // namespace kw
