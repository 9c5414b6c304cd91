/*
 * Turns the command line into values in the global settings and refuses what cannot be used.
 * scancmdline picks the argument list, either argv or, when isclickname accepts the program name,
 * words typed through getintargv; it records that list as text and hands it to scanarguments.
 * There, arguments beginning with '-' run through the table built by optiontable, whose effects
 * write settings, and the others fill the two file name slots. Output names are built once, after
 * the last argument, because a prefix may appear anywhere. Bad values, usage texts and the version
 * all end the run through usageexit.
 */
#include "ui/cmdline.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "parallel/checkpoint.hpp"
#include "puzzling/voting.hpp"

namespace kw {

namespace {

// Passes on exit_wait_optn, which scancmdline sets before it reads any argument, so exits during
// the scan or the interactive entry already carry the right value. Callers rely on this not
// returning: the code after a refused value assumes the value was good.
[[noreturn]] void usageexit(int status) {
  kw_exit(status, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

// A name from the command line must fit the 2048-byte name buffers.
void checknamelength(const std::string& name) {
  // One byte stays free for the terminating zero: with a length of 2048, a name of 2047 characters
  // passes and one of 2048 ends the run.
  if (name.size() > FILENAMELENGTH - 1) {
    std::printf("Unable to proceed (filename too long)\n");
    std::printf("You may want to recompile with FILENAMELENGTH>%d\n\n\n",
                static_cast<int>(FILENAMELENGTH));
    usageexit(1);
  }
}

// The argument being examined, for the message that refuses its value.
struct Argument {
  // Index in the argument list, where 0 is the program name, so the first real argument is
  // reported as parameter 1.
  int n = 0;
  std::string text;
};

// A value an option cannot take ends the run: running on with another
// value than the one asked for would be worse.
[[noreturn]] void badvalue(const Argument& arg, const char* expected) {
  // The effects of the option table call this in the middle of a check and go on without an else,
  // which works because control never comes back.
  std::printf("\n\n\nUnable to proceed (bad value in commandline parameter %d \"%s\")\n", arg.n,
              arg.text.c_str());
  std::printf("%s\n\n\n", expected);
  usageexit(1);
}

// A whole number written in full, within [lo, hi].
bool wholenumber(const char* text, long lo, long hi, int* value) {
  // strtol skips leading white space and takes a sign, so "+7" is accepted as 7. The caller's
  // bounds must lie within the range of int, since the result is narrowed after the range check.
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE from an
  // earlier call would refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // end == text catches text without digits, the empty text included; a character left at end
  // catches trailing matter, so "12x" is refused instead of being read as 12. On refusal *value
  // keeps what it had.
  if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
  *value = static_cast<int>(v);
  return true;
}

// The number after "-randseed" or "-voting": directly, or after '='.
bool optionint(const char* rest, long lo, long hi, int* value) {
  // Both "-randseed=5" and "-randseed5" arrive at wholenumber as "5". The bare option leaves an
  // empty text, which wholenumber refuses.
  if (*rest == '=') rest++;
  return wholenumber(rest, lo, hi, value);
}

// The most threads -threads= takes.
constexpr int MAXTHREADS = 1024;

// The usageline and usagelines helpers hold the wording that printusage and printusagehhh share,
// so a change made here shows in both texts.
void usageline_h() { std::fprintf(stderr, "  -h               - print usage\n"); }
void usagelines_prefix() {
  std::fprintf(stderr, "  -prefix=XXX      - use 'XXX' as filename prefix instead of 'Infilename'\n");
  std::fprintf(stderr, "                     of 'Infilename' or 'UserTreeFilename'\n");
}
void usageline_param() {
  std::fprintf(stderr, "  -param=YYY       - use file 'YYY' for parameter input (instead of stdin)\n");
}
void usageline_randseed2() {
  std::fprintf(stderr, "  -randseed=<#>    - use <#> as random number seed, for debug purposes only\n");
}
void usageline_sub50() {
  // The text is a printf format, so the percent sign has to be doubled to print once.
  std::fprintf(stderr, "  -sub50           - perform consensus step below 50%% to first incongruence\n");
}
void usagelines_sitefiles() {
  std::fprintf(stderr, "  -wsl             - write site llhs to PREFIX.%s (PHILIP-like)\n", "sitelh");
  std::fprintf(stderr, "  -wsr             - write site rates to PREFIX.%s (PHYLIP-like)\n", "siterate");
  std::fprintf(stderr, "  -wsf             - write splits file PREFIX.%s\n", "splits");
  std::fprintf(stderr, "  -wtstv           - write pairwise substitutions counts to PREFIX.%s\n", "tstv");
  std::fprintf(stderr, "  -weditdist       - write pairwise substitutions counts to PREFIX.%s\n",
               "editdist");
}
void usageline_sitefreqs() {
  std::fprintf(stderr, "  -wsitefreqs      - write site frequencies to PREFIX.%s\n", "sitefreqs");
}
void usagelines_nexus() {
  std::fprintf(stderr, "  -wsnex           - write splits in nexus format\n");
  std::fprintf(stderr, "  -witnex          - write intermediate trees in nexus format\n");
  std::fprintf(stderr, "  -wallnex         - write all informations possible to nexus files\n");
  std::fprintf(stderr, "  -nexjoin         - write joint nexus files\n");
  std::fprintf(stderr, "  -nexsep          - write separate nexus files\n");
}
void usagelines_files() {
  std::fprintf(stderr, "  Infilename       - Filename of multiple sequence alignment in PHYLIP format\n");
  std::fprintf(stderr, "  UserTreeFilename - Filename of the treefile in PHYLIP format\n");
}

// One option of the scan: the text an argument must begin with, and what
// it does given the rest of the argument; false means "not recognized".
struct Option {
  // Compared with the beginning of the argument, not the whole of it, so one argument can match
  // several entries: "-quartmlexact" also begins with "-quartml".
  const char* text;
  // Many effects end in an assignment of 1, whose value converts to true. An effect whose last
  // assignment is 0 has to return true explicitly, or the argument would be reported as not
  // recognized. Those that print usage or version are declared to return bool just to fit this
  // type; they end the run.
  std::function<bool(const char* rest)> effect;
};

// The effects outlive this call. They hold arg by reference, so the caller's Argument must live as
// long as the table and always describe the argument in hand; name is captured by value because
// the caller passes a temporary string.
std::vector<Option> optiontable(const std::string& name, const Argument& arg) {
  Settings& s = settings;
  // The order of entries matters, since scanarguments runs every match from top to bottom.
  // "-quartmlexact" first triggers "-quartml" (criterion 0, approximate 1) and then its own entry
  // (criterion 1, approximate 0), which must come later to win. "-hhh" stands before "-h" so that
  // the long text ends the run before the short one can match.
  const std::vector<Option> table = {
      {"-prefix=",
       [&](const char* rest) {
         if (*rest == '\0') badvalue(arg, "-prefix= must be followed by the prefix of the output files");
         checknamelength(rest);
         s.fileprefixname = rest;
         // 4 marks a prefix given explicitly. scanarguments tests for it and then leaves the
         // prefix alone when file names follow.
         s.setprefix_optn = 4;
         std::printf("PREFIX set to = \"%s\"\n", rest);
         return true;
       }},
      {"-param=",
       [&](const char* rest) {
         if (*rest == '\0')
           badvalue(arg, "-param= must be followed by the name of the parameter file, or - for "
                         "standard input");
         checknamelength(rest);
         // "-" selects standard input and leaves paramfilename as it was; the flag paramfile_optn
         // tells which source applies.
         if (rest[0] == '-') {
           std::printf("PARAMETER input from stdin\n");
           s.paramfile_optn = 0;
         } else {
           s.paramfilename = rest;
           std::printf("PARAMETER input from \"%s\"\n", rest);
           s.paramfile_optn = 1;
         }
         return true;
       }},
      {"-wallptrees", [&](const char*) { return s.saveptall_optn = 1; }},
      {"-wlmaptab", [&](const char*) { return s.savelmaptab_optn = 1; }},
      {"-lmapeps", [&](const char*) { s.lmapsvg_optn = 0; return s.lmapeps_optn = 1; }},
      {"-lmapsvg", [&](const char*) { s.lmapeps_optn = 0; return s.lmapsvg_optn = 1; }},
      {"-wqlb",
       [&](const char*) {
         // The four -wql options each write both saveqlhblen_optn and saveqlhbin_optn, so a later
         // one fully replaces an earlier one: "-wqltb -wqla" goes from 1 and 1 to 0 and 0. An
         // option that set just one of them would mix the two requests.
         s.saveqlhblen_optn = 0;
         s.saveqlhbin_optn = 1;
         return s.savequartlh_optn = 1;
       }},
      {"-wqla",
       [&](const char*) {
         s.saveqlhblen_optn = 0;
         s.saveqlhbin_optn = 0;
         return s.savequartlh_optn = 1;
       }},
      {"-wqltb",
       [&](const char*) {
         s.saveqlhblen_optn = 1;
         s.saveqlhbin_optn = 1;
         return s.savequartlh_optn = 1;
       }},
      {"-wqlta",
       [&](const char*) {
         s.saveqlhblen_optn = 1;
         s.saveqlhbin_optn = 0;
         return s.savequartlh_optn = 1;
       }},
      {"-wqf", [&](const char*) { return s.savequart_optn = 1; }},
      {"-rqf", [&](const char*) { return s.readquart_optn = 1; }},
      {"-wmxsf", [&](const char*) { return s.savemxstatsfile_optn = 1; }},
      {"-mosaix", [&](const char*) { return s.savemxstatsfile_optn = 1; }},
      {"-wsf", [&](const char*) { return s.saveptsplitsfile_optn = 1; }},
      {"-wsnex", [&](const char*) { s.savenexusptsplits_optn = 1; return s.savenexus_optn = 1; }},
      {"-witnex", [&](const char*) { s.savenexusptorder_optn = 1; return s.savenexus_optn = 1; }},
      {"-wallnex",
       [&](const char*) {
         // Turns on what -wsnex and -witnex turn on separately. Whether the nexus output is joint
         // or separate is left as -nexjoin, -nexus or -nexsep set it.
         s.savenexusptorder_optn = 1;
         s.savenexusptsplits_optn = 1;
         return s.savenexus_optn = 1;
       }},
      {"-nexsep", [&](const char*) { s.savenexusjoin_optn = 0; return s.savenexus_optn = 1; }},
      {"-nexjoin", [&](const char*) { s.savenexusjoin_optn = 1; return s.savenexus_optn = 1; }},
      {"-nexus", [&](const char*) { s.savenexusjoin_optn = 1; return s.savenexus_optn = 1; }},
      {"-bestq", [&](const char*) { return s.usebestq_optn = 1; }},
      {"-quartml", [&](const char*) { s.quartcrit_optn = 0; return s.approxqp_optn = 1; }},
      {"-quartmlapprox", [&](const char*) { s.quartcrit_optn = 0; return s.approxqp_optn = 1; }},
      {"-quartmlexact", [&](const char*) { s.quartcrit_optn = 1; s.approxqp_optn = 0; return true; }},
      {"-quartmp", [&](const char*) { s.quartcrit_optn = 2; s.approxqp_optn = 0; return true; }},
      {"-quartme", [&](const char*) { s.quartcrit_optn = 3; s.approxqp_optn = 0; return true; }},
      {"-quartNJ", [&](const char*) { s.quartcrit_optn = 4; s.approxqp_optn = 0; return true; }},
      {"-printrmat", [&](const char*) { return s.printrmatr_optn = 1; }},
      {"-hhh", [name](const char*) -> bool { printusagehhh(name.c_str()); }},
      {"-sub50", [&](const char*) { return s.conssub50_optn = 1; }},
      {"-rootstart", [&](const char*) { return s.rootstart_optn = 1; }},
      {"-rootqonly", [&](const char*) { s.rootstart_optn = 1; return s.rootquartsonly_optn = 1; }},
      {"-consmrel", [&](const char*) { return s.conssub50_optn = 1; }},
      {"-ordino",
       [&](const char*) {
         // Three settings go together here: the order is fixed, the quartets are read from a file
         // as with -rqf, and the tree likelihood step is switched off as with -notreelh.
         s.fixedorder_optn = 1;
         s.dotreelh_optn = 0;
         return s.readquart_optn = 1;
       }},
      {"-wslb",
       [&](const char*) {
         std::fprintf(stderr, "cmdline option '-wslb' is not yet implemented!!!\n");
         return s.savesitelhb_optn = 1;
       }},
      {"-wsl", [&](const char*) { return s.savesitelh_optn = 1; }},
      {"-wsrb",
       [&](const char*) {
         std::fprintf(stderr, "cmdline option '-wsrb' is not yet implemented!!!\n");
         return s.savesiterateb_optn = 1;
       }},
      {"-wsr", [&](const char*) { return s.savesiterate_optn = 1; }},
      {"-wtstv", [&](const char*) { return s.savetstv_optn = 1; }},
      {"-weditdist", [&](const char*) { return s.saveeditdist_optn = 1; }},
      {"-wsitefreqs", [&](const char*) { return s.savesitefreqs_optn = 1; }},
      {"-V", [name](const char*) -> bool { printversion(name.c_str()); }},
      {"-version", [name](const char*) -> bool { printversion(name.c_str()); }},
      {"--version", [name](const char*) -> bool { printversion(name.c_str()); }},
      {"-h", [name](const char*) -> bool { printusage(name.c_str()); }},
      {"-randseed",
       [&](const char* rest) {
         // The number goes straight into settings. The lower bound 0 refuses "-randseed=-1", and a
         // number above INT_MAX is refused as well, not wrapped.
         if (!optionint(rest, 0, INT_MAX, &s.randseed))
           badvalue(arg, "-randseed<#> and -randseed=<#> take a whole number from 0 up");
         return true;
       }},
      {"-voting",
       [&](const char* rest) {
         int scheme;
         const char* expected = "-voting<#> and -voting=<#> take the number of a voting scheme";
         // Parsed over the full range of int first, so that a whole number outside the known
         // schemes gets the warning naming the valid range before the run ends, while text that is
         // no number goes straight to badvalue.
         if (!optionint(rest, INT_MIN, INT_MAX, &scheme)) badvalue(arg, expected);
         if (scheme < 1 || scheme > NUMVOTINGSCHEMES) {
           std::fprintf(stderr, "WARNING: %d is not a valid voting scheme (1..%d)\n", scheme,
                        NUMVOTINGSCHEMES);
           badvalue(arg, expected);
         }
         // From here on the scheme lies in 1..NUMVOTINGSCHEMES, the same range over which
         // printusagehhh calls voting_string.
         s.pstep_voting_optn = scheme;
         std::fprintf(stderr, "voting scheme set to %d! \"%s\"\n", scheme, voting_string(scheme));
         return true;
       }},
      {"-consensus", [&](const char*) { return s.consensus_optn = 1; }},
      {"-usebranch", [&](const char*) { return s.usebranch_optn = 1; }},
      {"-rssm", [&](const char*) { s.readquart_optn = 1; return s.readsubset_optn = 1; }},
      {"-qsupport", [&](const char*) { return s.qsupport_optn = 1; }},
      {"-notreetest", [&](const char*) { s.dotreetest_optn = 0; return true; }},
      {"-notreesvg", [&](const char*) { s.treesvg_optn = 0; return true; }},
      {"-notreelh", [&](const char*) { s.dotreelh_optn = 0; return true; }},
      {"-nosimd", [&](const char*) { return s.nosimd_optn = 1; }},
      {"-modelselect",
       [&](const char* rest) {
         // -modelselect alone chooses by BIC
         const char* name = *rest == '=' ? rest + 1 : rest;
         // The stored codes are 1 for AIC, 2 for AICc and 3 for BIC. strcasecmp compares whole
         // words, so "aicc" is not taken for AIC. A bare "-modelselect=" has an empty name,
         // matches none of them and is refused.
         if (*rest == '\0' || strcasecmp(name, "BIC") == 0)
           s.modelselect_optn = 3;
         else if (*rest == '=' && strcasecmp(name, "AIC") == 0)
           s.modelselect_optn = 1;
         else if (*rest == '=' && strcasecmp(name, "AICc") == 0)
           s.modelselect_optn = 2;
         else
           badvalue(arg, "-modelselect chooses by BIC; -modelselect= takes AIC, AICc or BIC");
         return true;
       }},
      {"-format=",
       [&](const char* rest) {
         // The position in this list plus one is the stored code, so "nexus" at index 3 gives 4.
         // Reordering the names changes the meaning of informat_optn for whoever reads it.
         const char* names[] = {"phylip", "relaxed", "fasta", "nexus", "clustal"};
         // 0 means no name matched and doubles as the test after the loop; it also clears the
         // choice of an earlier -format=.
         s.informat_optn = 0;
         // The bound 5 is the length of names and has to grow with it.
         for (int k = 0; k < 5; k++)
           if (strcasecmp(rest, names[k]) == 0) s.informat_optn = k + 1;
         if (s.informat_optn == 0)
           badvalue(arg, "-format= takes phylip, relaxed, fasta, nexus or clustal");
         return true;
       }},
      {"-threads=",
       [&](const char* rest) {
         // 0 is stored as it is and stands for all cores. The message spells out 1024, so it must
         // be changed together with MAXTHREADS.
         if (!wholenumber(rest, 0, MAXTHREADS, &s.numthreads))
           badvalue(arg, "-threads= takes the number of threads, from 1 to 1024, or 0 for all "
                         "cores");
         return true;
       }},
      {"-checkpoint=",
       [&](const char* rest) {
         // The '=' in this entry's text keeps it from matching "-checkpointinterval=", which
         // otherwise begins the same way.
         if (*rest == '\0') badvalue(arg, "-checkpoint= must name a file");
         checknamelength(rest);
         settings.checkpointoptions.checkpointname = rest;
         return true;
       }},
      {"-checkpointinterval=",
       [&](const char* rest) {
         if (!wholenumber(rest, 0, INT_MAX, &settings.checkpointoptions.checkpointinterval))
           badvalue(arg, "-checkpointinterval= takes a number of seconds, 0 or more");
         return true;
       }},
  };
  return table;
}

// Reads one white-space-delimited word from standard input and discards
// the rest of its line; "" at the end of the input.
std::string readword() {
  // An int and not a char, so that EOF stays distinct from every byte read.
  int c;
  // Newlines count as white space here, so empty lines are skipped and an empty result means that
  // the input has ended.
  do {
    c = std::getchar();
  } while (c != EOF && std::isspace(c));
  std::string w;
  // Stops at the first white space without losing track of it: if that was the newline, the loop
  // below reads nothing more, and the next line stays untouched. From "-wsl -wsf" the word is
  // "-wsl" and the rest is dropped.
  while (c != EOF && !std::isspace(c)) {
    w.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  while (c != EOF && c != '\n') c = std::getchar();
  return w;
}

// Reads one line from standard input; false at the end of the input.
bool readline(std::string* line) {
  line->clear();
  int c = std::getchar();
  // The end of input is reported only when it comes before any character. An empty line gives true
  // with an empty string, and a last line without a newline is still delivered.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line->push_back(static_cast<char>(c));
    c = std::getchar();
  }
  return true;
}

// Ends the run with status 1 where the interactive entry needs an answer and can get none; looping
// on would repeat the prompt forever.
[[noreturn]] void endofinput() {
  std::printf("\n\n\nUnable to proceed (end of input while entering command line parameters)\n\n\n");
  usageexit(1);
}

// Adds at most one word to args. Since readword splits at white space, a parameter entered this
// way cannot contain a blank.
void askparameter(std::vector<std::string>& args) {
  std::printf("\nEnter single parameter [! for none]: ");
  std::fflush(stdout);
  // The line read before may already have reached the end of input, for example an "e" without a
  // newline, so this is checked before another read.
  if (std::feof(stdin)) endofinput();
  std::string w = readword();
  if (w.empty() && std::feof(stdin)) endofinput();
  // Both "!" and a word that is too long leave the list as it was and return to the caller's
  // prompt.
  if (w == "!") return;
  // 99 characters are the most that is taken; a word of 100 is dropped with a message.
  if (w.size() > 99) {
    std::printf("\nParameter too long!!!\n");
    return;
  }
  args.push_back(w);
}

}  // namespace

bool isclickname(const std::string& s) {
  // Also guards the loop start below: size() is unsigned, so subtracting 5 from a shorter length
  // would wrap to a huge index.
  if (s.size() < 5) return false;
  // Runs p from size() - 5, the last place where five characters fit, down to 0. The test reads p
  // and then lowers it, which is why the start is one higher: for a name of 5 characters p starts
  // at 1 and the body sees 0. This form avoids the test p >= 0, which is always true for an
  // unsigned index.
  for (std::size_t p = s.size() - 5 + 1; p-- > 0;) {
    if (s[p] == '/' || s[p] == '\\') return false;
    // Three spellings are compared, not every mix of cases, so "cLick" does not count.
    if (s.compare(p, 5, "click") == 0 || s.compare(p, 5, "CLICK") == 0 ||
        s.compare(p, 5, "Click") == 0)
      return true;
  }
  return false;
}

std::vector<std::string> getintargv() {
  // Slot 0 is kept for the program name, which scancmdline fills in later. Entered parameters
  // begin at index 1, so a size above 1 means that something was entered.
  std::vector<std::string> args{""};
  std::printf("\nYou seem to have click-started this program,");
  std::printf("\ndo you want to enter commandline parameters: [y]es, [n]o: ");
  std::fflush(stdout);
  std::string line;
  // Here the end of input counts as a "no", unlike at the prompts below. The returned list then
  // has just slot 0, and scancmdline keeps the arguments from argv.
  if (!readline(&line) || line.empty() || (line[0] != 'y' && line[0] != 'Y')) return args;
  askparameter(args);
  for (;;) {
    std::printf("\nCurrent commandline: ");
    for (std::size_t i = 1; i < args.size(); i++) std::printf("%s ", args[i].c_str());
    // Taken anew on each round, since it decides both which choices are shown and whether "l"
    // applies.
    bool some = args.size() > 1;
    // "extend" is offered up to a size of 98, the same limit as the size() < 99 test on the key
    // below; change both together. The list thus holds at most 98 parameters besides slot 0.
    std::printf("\nQuit [q]; confirm [y]%s%s%s: ", args.size() <= 98 ? ", extend [e]" : "",
                some ? ", delete last [l]" : "", some ? ", delete all [a]" : "");
    std::fflush(stdout);
    if (!readline(&line)) endofinput();
    // An empty line becomes 0, which matches no key and shows the prompt again. The cast is needed
    // because tolower is undefined for negative values other than EOF, and char may be signed.
    int key = line.empty() ? 0 : std::tolower(static_cast<unsigned char>(line[0]));
    if (key == 'e' && args.size() < 99) {
      askparameter(args);
    } else if (key == 'l' && some) {
      // Guarded by some, so slot 0 cannot be removed.
      args.pop_back();
    } else if (key == 'a') {
      // Needs no such guard: cutting to one element keeps slot 0 and changes nothing when no
      // parameter has been entered.
      args.resize(1);
    } else if (key == 'q') {
      usageexit(0);
    } else if (key == 'y') {
      return args;
    }
  }
}

void scanarguments(const std::vector<std::string>& args) {
  Settings& s = settings;
  const char* progname = args.empty() ? "kwadrix" : args[0].c_str();
  // Declared before the table and kept for the whole scan because the effects refer to it. It is
  // assigned anew for each argument, which lets one table serve them all.
  Argument current;
  const std::vector<Option> table = optiontable(progname, current);
  int positional = 0;
  for (std::size_t n = 1; n < args.size(); n++) {
    const std::string& arg = args[n];
    // Must come before the effects run, or a refusal would name the previous argument.
    current = Argument{static_cast<int>(n), arg};
    bool recognized = false;
    if (!arg.empty() && arg[0] == '-') {
      // Does not stop at the first match; the order of the table relies on every matching entry
      // being run. One effect returning true is enough for the argument to count as recognized.
      for (const Option& o : table) {
        std::size_t len = std::strlen(o.text);
        // An argument shorter than the option text does not match, as compare sees just the
        // characters it has. The effect gets a pointer just behind the matched text, which is an
        // empty string when nothing follows.
        if (arg.compare(0, len, o.text) == 0 && o.effect(arg.c_str() + len)) recognized = true;
      }
    } else if (positional == 0) {
      checknamelength(arg);
      settings.filenames.infilename = arg;
      // Without an explicit prefix the alignment's name serves as prefix (1), and a user tree name
      // replaces it (2). "-prefix=" gives 4 and wins in either order: before the names it blocks
      // these branches, after them it overwrites their result.
      if (s.setprefix_optn != 4) {
        s.fileprefixname = arg;
        s.setprefix_optn = 1;
      }
      std::printf("Input file: %s\n", arg.c_str());
      positional++;
      recognized = true;
    } else if (positional == 1) {
      checknamelength(arg);
      settings.filenames.intreename = arg;
      if (s.setprefix_optn != 4) {
        s.fileprefixname = arg;
        s.setprefix_optn = 2;
      }
      std::printf("Usertree file: %s\n", arg.c_str());
      positional++;
      recognized = true;
    }
    // A third file name also ends up here, as does an option that no entry knows. The scan only
    // warns and goes on with the next argument.
    if (!recognized)
      std::fprintf(stderr, "WARNING: commandline parameter %d not recognized (\"%s\")\n",
                   static_cast<int>(n), arg.c_str());
  }
  // Done after the loop because both values can still change up to the last argument, for example
  // by "-prefix=" or "-nexsep" behind the file names. Without any prefix no names are built.
  if (s.setprefix_optn >= 1) setfilenames(s.setprefix_optn, s.savenexusjoin_optn);
}

std::string commandlinetext(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) {
    // An empty first argument does not upset this test, because it has been written as two quotes
    // and text is no longer empty.
    if (!text.empty()) text += ' ';
    // An empty argument is not plain: written bare it would vanish from the line, so it becomes
    // ''.
    const bool plain = !a.empty() && a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "abcdefghijklmnopqrstuvwxyz"
                                                         "0123456789_./=+,:@%-") ==
                                         std::string::npos;
    if (plain) {
      text += a;
      continue;
    }
    // In single quotes a shell takes every character as it is, but the
    // quote itself, which closes, is written escaped and reopens.
    text += '\'';
    // The argument it's comes out as 'it'\''s': close the quotes, write an escaped quote, open
    // them again.
    for (char c : a) {
      if (c == '\'')
        text += "'\\''";
      else
        text += c;
    }
    text += '\'';
  }
  return text;
}

// Settles exit_wait_optn and the final argument list before scanarguments runs, since the scan
// itself can end the run.
void scancmdline(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // argc may be 0, in which case argv[0] is a null pointer and cannot be made into a string.
  std::string progname = argc > 0 ? argv[0] : "kwadrix";
  if (isclickname(progname)) {
    settings.exit_wait_optn = 1;
    std::vector<std::string> entered = getintargv();
    std::printf("\n\n");
    // Entered parameters replace the whole of argv, not add to it. If none were entered, the
    // original arguments stay in force.
    if (entered.size() > 1) {
      // getintargv leaves slot 0 empty; filling it gives the usage texts and the recorded command
      // line the real program name.
      entered[0] = progname;
      args = entered;
    }
  } else {
    settings.exit_wait_optn = 0;
  }
  // Recorded from the list that is actually scanned, so it includes parameters typed in
  // interactively, and before the scan, so the text is in place while options take effect.
  settings.commandline = commandlinetext(args);
  scanarguments(args);
}

namespace {

void usagelines_quartetfiles() {
  FILE* e = stderr;
  std::fprintf(e, "  -wlmaptab        - write likelihood map to PREFIX.%s\n", "lmaptab");
  std::fprintf(e, "  -wqf             - write quartet file to PREFIX.%s\n", "allquart");
  std::fprintf(e, "  -rqf             - read quartet file from PREFIX.%s\n", "allquart");
  std::fprintf(e, "  -wqlb            - write quart llhs to PREFIX.%s (bin)  [non-parallel]\n",
               "allquartlh");
  std::fprintf(e, "  -wqla            - write quart llhs to PREFIX.%s (ASCII)[non-parallel]\n",
               "allquartlh");
  std::fprintf(e, "  -wqltb           - like '-wqlb' with inner quartet edge length  [non-parallel]\n");
  std::fprintf(e, "  -wqlta           - like '-wqla' with inner quartet edge length  [non-parallel]\n");
  std::fprintf(e, "  -wallptrees      - write successively all puzzling trees to PREFIX.%s\n", "ptall");
}
void usagelines_mosaix() {
  std::fprintf(stderr, "  -wmxsf           - write stats for Mosaix to PREFIX.%s\n", "mxstats");
  std::fprintf(stderr, "  -mosaix        - write stats for Mosaix to PREFIX.%s\n", "mxstats");
}
void usagelines_quartetcriteria() {
  FILE* e = stderr;
  std::fprintf(e, "  -bestq           - use best quart, no Bayesian weights\n");
  std::fprintf(e, "  -quartml         - use approximate ML for quartet evaluation\n");
  std::fprintf(e, "  -quartmlapprox   - use approximate ML for quartet evaluation (= -quartml)\n");
  std::fprintf(e, "  -quartmlexact    - use exact ML for quartet evaluation\n");
  std::fprintf(e, "  -quartme         - use ME for quartet evaluation\n");
  std::fprintf(e, "  -quartmp         - use MP for quartet evaluation\n");
}
// The -voting lines come last on purpose: printusagehhh lists the schemes right after this call,
// so a new option belongs above them.
void usagelines_treeoptions() {
  FILE* e = stderr;
  std::fprintf(e, "  -printrmat       - print rate matrix to screen\n");
  std::fprintf(e, "  -modelselect[=AIC|AICc|BIC] - choose the model by BIC (or the criterion given)\n");
  std::fprintf(e, "                     among all candidates of the data type; table in PREFIX.%s\n",
               "models");
  std::fprintf(e, "  -consensus       - construct a consensus tree from user trees   [non-parallel]\n");
  std::fprintf(e, "  -usebranch       - use branch length from usertree file\n");
  std::fprintf(e, "  -ordino           - reads quartet set and sets puzzling step orders to 1,2,...n\n");
  std::fprintf(e, "  -rootstart       - always start with a quartet containing the outgroup\n");
  std::fprintf(e, "  -rootqonly       - only use quartets containing the outgroup\n");
  std::fprintf(e, "                     (implies -rootstart)\n");
  std::fprintf(e, "  -rssm            - read subset matrix from PREFIX.%s for missing data\n",
               "subsetmatr");
  std::fprintf(e, "  -notreetest      - skip test for usertree topologies (KH, SH, ELW)\n");
  std::fprintf(e, "  -notreesvg       - no pictures of the trees (PREFIX.tree.svg)\n");
  std::fprintf(e, "  -notreelh        - skip likelihood/branch length (QP or consensus)\n");
  std::fprintf(e, "  -threads=<#>     - number of threads for quartet evaluation (default: all cores)\n");
  std::fprintf(e, "  -format=<name>   - read the alignment as phylip, relaxed (PHYLIP), fasta, nexus\n");
  std::fprintf(e, "                     or clustal (default: told by the file's content)\n");
  std::fprintf(e, "  -nosimd          - portable likelihood kernels only, no AVX2 (also: KW_NOSIMD=1)\n");
  std::fprintf(e, "  -checkpoint=FILE - write checkpoints to FILE; the same command resumes from it\n");
  std::fprintf(e, "  -checkpointinterval=<#> - seconds between checkpoints (default: %d)\n",
               settings.checkpointoptions.checkpointinterval);
  std::fprintf(e, "  -voting<#>   or\n");
  std::fprintf(e, "  -voting=<#>      - use voting scheme <#> in the puzzling step (default=%d)\n",
               settings.pstep_voting_optn);
}

}  // namespace

// Reached from "-h" and ends the run with status 1. An option added to optiontable needs a line
// here or in one of the shared helpers to be listed.
void printusage(const char* progname) {
  FILE* e = stderr;
  std::fprintf(e, "\n\nUsage: %s [-h] [options] [ Infilename [ UserTreeFilename ] ]\n\n", progname);
  usageline_h();
  usagelines_prefix();
  usageline_param();
  std::fprintf(e, "  -consmrel        - perform consensus step below 50%% to first incongruence,\n");
  std::fprintf(e, "                     that is a 'relative mayority consensus' is built.\n");
  // Completed by the shared line that follows, so the two spellings of the option appear together;
  // the same holds for "-consmrel or" further down.
  std::fprintf(e, "  -randseed<#> \n");
  usageline_randseed2();
  std::fprintf(e, "  -consmrel    or \n");
  usageline_sub50();
  usagelines_sitefiles();
  usageline_sitefreqs();
  usagelines_nexus();
  // Every further option, so that this text names all that the program has.
  usagelines_quartetfiles();
  std::fprintf(e, "  -lmapeps         - draw the likelihood mapping diagram in EPS only\n");
  std::fprintf(e, "  -lmapsvg         - draw the likelihood mapping diagram in SVG only\n");
  usagelines_mosaix();
  std::fprintf(e, "  -nexus           - write joint nexus files (= -nexjoin)\n");
  usagelines_quartetcriteria();
  std::fprintf(e, "  -quartNJ         - use NJ for quartet evaluation (should be identical to ME)\n");
  usagelines_treeoptions();
  std::fprintf(e, "  -wslb            - write site lhs to PREFIX.sitelhb (binary)         [not yet]\n");
  std::fprintf(e, "  -wsrb            - write site rates to PREFIX.siterateb (binary)     [not yet]\n");
  std::fprintf(e, "  -qsupport        - prints quartet support for incorporated splits    [not yet]\n");
  std::fprintf(e, "  -hhh             - print the long usage text, with the voting schemes\n");
  std::fprintf(e, "  -V               - print the version\n");
  std::fprintf(e, "  -version         - print the version (also --version)\n");
  usagelines_files();
  usageexit(1);
}

// The long text differs from printusage mainly by the list of voting schemes and the closing
// notes. It ends the run with status 2, where the short text gives 1.
void printusagehhh(const char* progname) {
  FILE* e = stderr;
  std::fprintf(e, "\n\nUsage: %s [options] [ Infilename [ UserTreeFilename ] ]\n\n", progname);
  usageline_h();
  usagelines_prefix();
  usageline_param();
  std::fprintf(e, "  -consmrel    or \n");
  usageline_sub50();
  std::fprintf(e, "  -randseed<#> or \n");
  usageline_randseed2();
  usagelines_quartetfiles();
  usagelines_sitefiles();
  usagelines_mosaix();
  usageline_sitefreqs();
  usagelines_nexus();
  usagelines_quartetcriteria();
  std::fprintf(e, "  -quartnj         - use NJ for quartet evaluation (should be identical to ME)\n");
  usagelines_treeoptions();
  // Continues the -voting entry that usagelines_treeoptions has just printed, hence the
  // indentation. Scheme numbers start at 1, as in the check of the -voting option.
  for (int v = 1; v <= NUMVOTINGSCHEMES; v++)
    std::fprintf(e, "                     %3d: %s\n", v, voting_string(v));
  usagelines_files();
  std::fprintf(e, "\n");
  // This holds because each of the four effects sets both format flags, whatever an earlier one
  // left in them.
  std::fprintf(e, "Note: flags -wqlb, -wqla as well as -wqltb, -wqlta do exclude each other.\n");
  std::fprintf(e, "      If several given, the last one is in effect.\n");
  std::fprintf(e, "\n");
  std::fprintf(e, "  not yet implemented in this version:\n");
  std::fprintf(e, "  -wslb            - write site lhs to PREFIX.sitelhb (binary)         [not yet]\n");
  std::fprintf(e, "  -wsrb            - write site rates to PREFIX.siterateb (binary)     [not yet]\n");
  std::fprintf(e, "  -wparam          - write params to PREFIX.param                      [not yet]\n");
  std::fprintf(e, "  -qsupport        - prints quartet support for incorporated splits    [not yet]\n");
  std::fprintf(e, "  -consth=<#>      - consensus threshold, e.g. 50=M_50 consensus       [not yet]\n");
  std::fprintf(e, "  -wqnex           - write quartets in nexus format                    [not yet]\n");
  std::fprintf(e, "  -wsth=<#>        - split threshold, e.g. 50 - splits of the M_50     [not yet]\n");
  std::fprintf(e, "  -wsnex=<#>       - write splits with > <#>%% occurence - nexus format [not yet]\n");
  std::fprintf(e, "  -quartml         - use ML values to evaluate quartets                [not yet]\n");
  std::fprintf(e, "  -quartmlapprox   - use approximate ML values to evaluate quartets    [default]\n");
  std::fprintf(e, "  -quartnj         - use NJ to evaluate quartets                       [not yet]\n");
  std::fprintf(e, "  -quartme         - use ME to evaluate quartets                       [not yet]\n");
  std::fprintf(e, "  -quartpars       - use parsimony to evaluate quartets                [not yet]\n");
  std::fprintf(e, "\n");
  usageexit(2);
}

// The name is not used; the parameter keeps the signature in line with the usage functions. Asking
// for the version is a normal end, so the status is 0.
void printversion(const char*) {
  std::fprintf(stderr, "kwadrix (%s) %s\n", "kwadrix", KW_VERSION);
  usageexit(0);
}

}  // namespace kw
