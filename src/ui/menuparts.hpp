// The parts of the settings menu (menu.cpp): reading the answers, the
// screen, and the keys of each group of settings. Nothing outside the menu
// uses them.
#pragma once

#include <cstdio>

namespace kw::menu {

// Ends the run from the menu with status (after the wait of exit_wait_optn).
[[noreturn]] void stopmenu(int status);

// First character of the next line, the rest of the line discarded; a line
// end when the line is empty. Input that ends first ends the run (status 1).
int readlinestart(std::FILE* in);
// A number typed after a prompt: false when the word does not start with
// one (or is not finite); the caller then takes it as out of range.
bool readdouble(std::FILE* in, double* value);
// A whole number typed after a prompt ("12.7" reads as 12, like "%d").
bool readinteger(std::FILE* in, long long* value);
// Prints a prompt and flushes it.
void prompt(const char* text);
// The bounded-value prompt: prints note, then label and the range as
// " (lo-hi): " with the given decimals, and reads the answer into value.
// True when it is a number within [lo, hi] (a whole number, read like
// "%d", when decimals is 0); otherwise the setting falls back to its
// estimate or default, which the caller chooses.
bool boundedvalue(std::FILE* in, const char* note, const char* label, double lo, double hi,
                  int decimals, double* value);

// The note of the prompts whose value can be left to the estimation.
inline constexpr const char* ESTIMATENOTE =
    "\n\n\nEnter an invalid value for estimation from data set!\n";

// The model in force.
bool doublets();
bool singlenucs();
bool tnmodel();
bool gtrmodel();
// The translation and its frequencies follow every change of data type,
// codon positions or doublets.
void retranslate();
const char* yesno(int flag);

// The screen: general and output options, substitution process, rate
// heterogeneity.
void printmenu();

// One key of a group: GENERAL OPTIONS (b k v n o z l g e x), OUTPUT
// OPTIONS (9 u j), SUBSTITUTION PROCESS (d h m p t r 1-6 f s), RATE
// HETEROGENEITY (w i a c). False when the key is not the group's or does
// not apply now.
bool analysiskey(int key, std::FILE* in);
bool outputkey(int key);
bool modelkey(int key, std::FILE* in);
bool rateskey(int key, std::FILE* in);

}  // namespace kw::menu
