// The one way the program ends: kw_exit prints, optionally waits for a key,
// and unwinds to main by throwing KwExit.
#pragma once

namespace kw {

// Thrown by kw_exit; main catches it, closes files and returns the status.
struct KwExit {
  int status;
};

// Writes message (if any) to standard error, with " (file:line)" when
// showplace is set; with wait set, prints "\npress [return] to finish: " and
// reads standard input up to a newline or its end; then throws KwExit{status}.
[[noreturn]] void kw_exit(int status, const char* message = nullptr, int showplace = 0,
                          const char* sourcefile = nullptr, int line = 0, int wait = 0);

}  // namespace kw
