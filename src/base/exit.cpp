/*
 * Prints the optional message and prompt, flushes both output streams and then throws, so
 * destructors run on the way to the catch.
 */
#include "base/exit.hpp"

#include <cstdio>

namespace kw {

void kw_exit(int status, const char* message, int showplace, const char* sourcefile, int line,
             int wait) {
  if (message != nullptr) {
    std::fputs(message, stderr);
    if (showplace) std::fprintf(stderr, " (%s:%d)", sourcefile ? sourcefile : "?", line);
    std::fputc('\n', stderr);
  }
  if (wait) {
    std::printf("\npress [return] to finish: ");
    std::fflush(stdout);
    int c;
    // End of input also stops the wait; otherwise a closed input would loop forever.
    do {
      c = std::getchar();
    } while (c != '\n' && c != EOF);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  throw KwExit{status};
}

}  // namespace kw
