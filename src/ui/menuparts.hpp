// The parts of the settings menu (menu.cpp): reading the answers, the
// screen, and the keys of each group of settings. Nothing outside the menu
// uses them.
#pragma once

#include <cstdio>

#include "align/alignment.hpp"
#include "model/model.hpp"

namespace kw::menu {

// Ends the run from the menu with status (after the wait of exit_wait_optn).
[[noreturn]] void stopmenu(int status);

// First character of the next line, the rest of the line discarded; a line
// end when the line is empty. Input that ends first ends the run (status 1).
int readlinestart(std::FILE* in);
// How the word typed after a prompt reads.
enum class Typed {
  number,   // a number in full (a whole number where one is asked for)
  none,     // no number at all, or (bounded prompts) one outside the range:
            // the prompts that fall back on an estimate or a default take it so
  refused,  // a number with more after it ("12abc", "12.7" for a whole
            // number), or no number where no fallback exists: its message is
            // printed, and the setting stays as it was
};
// The number typed after a prompt. With fallback false a word that is no
// number at all is refused rather than none.
Typed readdouble(std::FILE* in, double* value, bool fallback);
Typed readinteger(std::FILE* in, long long* value, bool fallback);
// Prints a prompt and flushes it.
void prompt(const char* text);
// The bounded-value prompt: prints note, then label and the range as
// " (lo-hi): " with the given decimals, and reads the answer into value:
// number when it is one within [lo, hi] (a whole number when decimals is
// 0); none for a number outside or no number (the caller chooses the
// estimate or default it falls back on), refused as readdouble.
Typed boundedvalue(std::FILE* in, const char* note, const char* label, double lo, double hi,
                   int decimals, double* value);

// The most quartets a likelihood mapping run takes: each is also a point of
// both diagram files, and a run of more would not end in any useful time.
inline constexpr unsigned long long MAXLMQUARTETS = 10000000ULL;

// The note of the prompts whose value can be left to the estimation.
inline constexpr const char* ESTIMATENOTE =
    "\n\n\nEnter an invalid value for estimation from data set!\n";

// The model in force.
bool doublets();
bool singlenucs();
bool tnmodel();
bool gtrmodel();
// The translation of al and its frequencies follow every change of data
// type, codon positions or doublets.
void retranslate(Alignment& al);
const char* yesno(int flag);

// The screen: general and output options, substitution process, rate
// heterogeneity; for the alignment al.
void printmenu(const Alignment& al);

// One key of a group: GENERAL OPTIONS (b k v n o z l g e x), OUTPUT
// OPTIONS (9 u j), SUBSTITUTION PROCESS (d h m p t r 1-6 f s), RATE
// HETEROGENEITY (w i a c). False when the key is not the group's or does
// not apply now. The keys of the data type, codon positions and doublets
// translate al anew.
bool analysiskey(int key, std::FILE* in, const Alignment& al);
bool outputkey(int key);
bool modelkey(int key, std::FILE* in, Alignment& al, Model& m);  // m: the frequencies
bool rateskey(int key, std::FILE* in);

}  // namespace kw::menu
