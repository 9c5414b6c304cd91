// Interrupts: SIGINT (Ctrl-C) and SIGTERM (a queue system's stop) only set
// a flag; the long loops look at it at the end of each block of work and
// stop the run there, after a checkpoint when checkpoints are on. A second
// signal of the same kind ends the process at once.
#pragma once

#include <string>

namespace kw {

// Installs the handlers of SIGINT and SIGTERM.
void catchinterrupts();

// The signal caught so far, 0 when none.
int interruptsignal();

// "SIGINT", "SIGTERM", or "signal N".
std::string signalname(int sig);

}  // namespace kw
