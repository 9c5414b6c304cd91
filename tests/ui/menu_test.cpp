/*
 * Feeds scripted key presses to the settings menu and checks three results: the global settings,
 * the text printed, and the model and alignment the menu leaves behind. A case starts with
 * loadalignment(), which resets the settings, parses PHYLIP text and guesses data type and model.
 * runmenu() then plays the script through kw::setoptions() under output capture and hands the
 * whole result to the case's checks. Because settings is one global object shared by the cases,
 * checks must read it straight after their own run. Two tables drive the parameterized MenuScript
 * test, one for normal keys and one for refused input; the later tests compare whole screens or
 * large parts of them.
 */
#include "ui/menu.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "align/datatype.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "quartets/quartetnum.hpp"
#include "support.hpp"

namespace {

using kw::settings;
using kwtest::Outcome;

// ---- Fixtures ---------------------------------------------------------------

std::string phylip(const std::vector<std::string>& names, const std::vector<std::string>& seqs) {
  // The header gives the sequence count and the length of the first sequence, so seqs must not be
  // empty, its entries must be equally long, and names needs at least as many entries as seqs.
  std::string text = std::to_string(seqs.size()) + " " + std::to_string(seqs[0].size()) + "\n";
  for (std::size_t i = 0; i < seqs.size(); i++) {
    std::string name = names[i];
    // The name field of strict PHYLIP is ten characters wide: "beta" gets six blanks, and a longer
    // name would be cut so that the sequence still starts in column 11.
    name.resize(10, ' ');
    text += name + seqs[i] + "\n";
  }
  return text;
}

// nucleotides() reads this list while the constants further down are being initialized. Objects of
// one source file are initialized from top to bottom, so the list has to stay above nuc8, three
// and the script tables.
const std::vector<std::string> greek = {"alpha", "beta", "gamma", "delta",
                                        "epsilon", "zeta", "eta", "theta"};

// n nucleotide sequences of the given length; the first is AGAG...
std::string nucleotides(int n, int columns) {
  // The text depends on n and columns alone, so the expected counts and screens below can be
  // written as fixed values.
  std::vector<std::string> names, seqs;
  for (int i = 0; i < n; i++) {
    // The ninth sequence is "t9", the tenth "t10", and so on, so names stay distinct beyond the
    // eight Greek ones.
    names.push_back(i < 8 ? greek[i] : "t" + std::to_string(i + 1));
    std::string s;
    // Row 0 gives 2j mod 4 = 0, 2, 0, 2 and so AGAG; row 1 gives 3j + 1 mod 4 = 1, 0, 3, 2 and so
    // CATG. Rows repeat after four, since raising i by 4 adds a multiple of 4; epsilon is
    // therefore a copy of alpha.
    for (int j = 0; j < columns; j++) s += "ACGT"[(i * j + i + 2 * j) % 4];
    seqs.push_back(s);
  }
  return phylip(names, seqs);
}

// Letters such as M, K, V and L are no plain nucleotide code, so the type guess has to arrive at
// amino acids; the AminoAcids screen expects "Auto: Amino acids".
const std::string aminoacids = phylip(
    {"human", "mouse", "frog", "fly"},
    {"MKVLAAGIVGLLLAQ", "MKVLSAGIVALLLSQ", "MRVLAGGLVGLIVAE", "MKILAAGWIGLALAN"});

const std::string binary = phylip({"a", "b", "c", "d"}, {"0101100", "0111100", "1101001", "0100110"});

// The second sequence holds nothing but '-' and '?', which the menu must reject when the settings
// are confirmed, not when the data are read.
const std::string withgaps = phylip({"good", "empty", "fine", "ok"},
                                    {"ACGTACGTA", "---?-?---", "ACGAACGTA", "ACTTACGTA"});

// The run before its menu: the alignment read, its type guessed, translated,
// its frequencies estimated and the model guessed, the guess remembered.
// The model of the data (its frequencies) into model; returns the alignment.
kw::Alignment loadalignment(const std::string& text, kw::Model& model) {
  // Comes first because the settings are global and still hold what the previous case typed.
  kwtest::defaultsettings();
  std::FILE* fp = kwtest::textstream(text);
  kw::Alignment al;
  // The stream pointer is copied into the lambda, while model and alignment are captured by
  // reference, so what the reader and the guess store in them outlives the captured call.
  Outcome o = kwtest::capture([fp, &model, &al] {
    al = kw::readsequencefile(fp);
    kw::guessdataandmodel(al, model);
  });
  std::fclose(fp);
  // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void. After a
  // failure the caller carries on with whatever alignment was read, and the captured output
  // appears in the message.
  EXPECT_FALSE(o.exited) << o.out;
  return al;
}

// What the menu printed, and the model and the alignment it leaves (the
// frequencies, the translation).
struct MenuRun : Outcome {
  // Deriving from Outcome lets a check take either const MenuRun& or const Outcome&; a
  // std::function over MenuRun accepts both, so a case names the base type when it needs only the
  // output and exit state.
  kw::Model model;
  kw::Alignment al;
};

// Model and alignment are taken by value because the menu changes them: d translates the data
// anew, h selects columns, f replaces frequencies. The caller reads the changed versions from the
// returned MenuRun.
MenuRun runmenu(const std::string& script, kw::Model model, kw::Alignment al) {
  std::FILE* in = kwtest::textstream(script);
  MenuRun r;
  r.model = std::move(model);
  r.al = std::move(al);
  // The menu works directly on r.model and r.al through the captured reference. The cast then
  // assigns only the Outcome part, which leaves those two members as the menu left them.
  static_cast<Outcome&>(r) = kwtest::capture([in, &r] { kw::setoptions(in, r.al, r.model); });
  std::fclose(in);
  return r;
}

// An empty part is found in any text, so a useful check needs a non-empty one.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool endswith(const std::string& text, const std::string& tail) {
  // The size test comes first: sizes are unsigned, and the subtraction would wrap around for a
  // text shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The answer to a key that has no meaning in the current state of the menu, whether the key is
// unknown or merely unavailable; several cases also require that it is absent.
const std::string notpossible = "\n\n\nThis is not a possible option!\n";
// The last line of a screen. What follows it in the output is the reaction to the answer, so tests
// append that reaction to pin it to the end of a screen.
const std::string question = "\nQuit [q], confirm [y], or change [menu] settings: ";

// ---- Scripts and the settings they produce ----------------------------------

struct Script {
  // Serves as the printed form of the case, so it should tell the key sequence or rule apart from
  // its neighbours.
  const char* what;
  std::string data;    // PHYLIP text
  // One answer per line, menu keys and typed values mixed. A value belongs to the key before it:
  // in "t\n0.5\ny\n" the 0.5 answers the prompt that t opens.
  std::string answers; // the parameter file
  // Called after the menu has returned or ended the run; it reads the global settings besides its
  // argument.
  std::function<void(const MenuRun&)> check;
  // GoogleTest finds PrintTo through argument-dependent lookup and then shows this text for the
  // parameter instead of a dump of its bytes.
  friend void PrintTo(const Script& s, std::ostream* os) { *os << s.what; }
};

class MenuScript : public testing::TestWithParam<Script> {};

// One body serves both tables; a new case needs only a new table entry.
TEST_P(MenuScript, ProducesItsSettings) {
  const Script& c = GetParam();
  kw::Model model;
  kw::Alignment al = loadalignment(c.data, model);
  // The argument is evaluated before the check's body starts, so the menu has finished and the
  // global settings hold this script's result when the expectations read them.
  c.check(runmenu(c.answers, std::move(model), std::move(al)));
}

// A script that ends with "y" and must be confirmed normally.
void confirmed(const Outcome& o) {
  EXPECT_FALSE(o.exited) << o.out;
  // A single line break after the last question means nothing else followed the y: no further
  // screen, no complaint.
  EXPECT_TRUE(endswith(o.out, question + "\n"));
}

// Nine columns are a choice with consequences: divisible by 3, so codon positions can be selected,
// but odd, so doublets can only come from codons and not from neighbouring pairs.
const std::string nuc8 = nucleotides(8, 9);
// One sequence short of a quartet, which takes the quartet methods out of the menu.
const std::string three = nucleotides(3, 9);

// Each entry gives label, data, answers and check in the order of Script's fields. Each starts
// from freshly loaded data, so entries do not build on each other and may be reordered.
const std::vector<Script> scripts = {
    {"b w y: likelihood mapping with Gamma rates", nuc8, "b\nw\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.typ_optn, 1);
       EXPECT_EQ(settings.rhetmode, 1);
       // Switching to Gamma rates brings four categories along; the uniform model has one.
       EXPECT_EQ(settings.numcats, 4);
       EXPECT_EQ(settings.grate_optim, 1);
       // The starting value while the parameter is estimated. With eta = 1 / (1 + alpha), the
       // relation the "a 0.5" case checks, 0.05 stands for alpha 19.
       EXPECT_DOUBLE_EQ(settings.Geta, 0.05);
     }},
    {"three sequences: b keeps tree reconstruction", three, "b\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.typ_optn, 0);
       EXPECT_EQ(settings.kwadrixmode, 1);
       EXPECT_TRUE(contains(o.out, "Type of analysis?  Tree reconstruction (only possible)\n"));
       // Looks at all screens of the run, so the other analysis must not have been offered even
       // for a moment.
       EXPECT_FALSE(contains(o.out, "Likelihood mapping"));
     }},
    {"three sequences: k never reaches quartet puzzling", three, "k\nk\nk\nk\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       // The cycle skips 0, the procedure that eight sequences start with: three sequences begin
       // at 1, and four presses pass 2, 3 and 1 to end at 2.
       EXPECT_EQ(settings.kwadrixmode, 2);  // 1 2 3 1 2
       EXPECT_FALSE(contains(o.out, "Quartet puzzling"));
       EXPECT_TRUE(contains(o.out, "Tree search procedure?  Pairwise distances only (no tree)\n"));
     }},
    {"three sequences: x never offers quartet sampling", three, "x\nx\nx\nk\nk\nx\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.utree_optn, 0);
       EXPECT_EQ(settings.qcalg_optn, 0);
       // The k presses in between move to other search procedures, so the absence is checked for
       // more than the first one.
       EXPECT_FALSE(contains(o.out, "Quartet sampling"));
       EXPECT_TRUE(contains(o.out, "Parameter estimation uses?  1st input tree\n"));
     }},
    {"x cycles user tree, NJ tree, quartet sampling", nuc8, "k\nx\nx\ny\n",
     [](const Outcome&) {
       // The k is needed first: it leaves quartet puzzling for the procedure with user trees, and
       // the two x presses then run from there to quartet sampling.
       EXPECT_EQ(settings.kwadrixmode, 1);
       EXPECT_EQ(settings.utree_optn, 0);
       EXPECT_EQ(settings.qcalg_optn, 1);
     }},
    {"t 0.5 fixes the Ts/Tv parameter", nuc8, "t\n0.5\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       // A typed value turns estimation off; 1 would mean the parameter is still taken from the
       // data.
       EXPECT_EQ(settings.optim_optn, 0);
       EXPECT_DOUBLE_EQ(settings.TSparam, 0.5);
       EXPECT_TRUE(contains(o.out, "\nTransition/transversion parameter (0.20-30.00): "));
       EXPECT_TRUE(contains(o.out, " t    Transition/transversion parameter?  0.50\n"));
     }},
    {"t 100 makes it estimated again", nuc8, "t\n0.5\nt\n100\ny\n",
     [](const Outcome&) {
       // 100 lies outside 0.20-30.00. Such a number is a request for estimation, not an error, and
       // it also replaces the typed 0.5 by the starting value 2.0.
       EXPECT_EQ(settings.optim_optn, 1);
       EXPECT_DOUBLE_EQ(settings.TSparam, 2.0);
     }},
    {"numbers are read in free format", nuc8, "t\n\n  7.25 and more\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       // The empty line and the leading blanks are skipped, 7.25 is taken, and the words after it
       // are dropped with the rest of the line, so they are not read as keys. Junk attached to the
       // number is different: the refusals table has "0.7abc".
       EXPECT_DOUBLE_EQ(settings.TSparam, 7.25);
     }},
    {"c 20 is not available", nuc8, "w\nc\n20\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "\n\n\nNumber of Gamma rate categories (4-16): "
                                   "\n\n\nThis number of categories is not available!\n"));
       // 4 is what w had set. Unlike t, an out-of-range number here brings a message and no switch
       // to estimation.
       EXPECT_EQ(settings.numcats, 4);
     }},
    {"c 12 is taken", nuc8, "w\nc\n12\ny\n", [](const Outcome&) { EXPECT_EQ(settings.numcats, 12); }},
    {"c without Gamma rates", nuc8, "c\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, notpossible));
       // Without Gamma rates c is refused before any prompt, and the uniform model keeps its
       // single category.
       EXPECT_EQ(settings.numcats, 1);
     }},
    {"h once with 9 columns: 1st positions", nuc8, "h\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.codon_optn, 1);
       // Nine columns are three codons, and one position of each leaves three sites.
       EXPECT_EQ(o.al.Maxsite, 3);
     }},
    {"h four times: 1st and 2nd positions", nuc8, "h\nh\nh\nh\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.codon_optn, 4);
       // Two of the three positions of each codon remain: 9 * 2 / 3 = 6.
       EXPECT_EQ(o.al.Maxsite, 6);
       // This text comes from the screen after the third h; the fourth has already moved on to 1st
       // and 2nd positions.
       EXPECT_TRUE(contains(o.out, "Codon positions selected?  Use only 3rd positions\n"));
     }},
    {"h five times: all positions again", nuc8, "h\nh\nh\nh\nh\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.codon_optn, 0);
       // The cycle has five states, 0 to 4. Getting nine sites back shows that the selection is
       // made from the full data and not from the columns left by the state before.
       EXPECT_EQ(o.al.Maxsite, 9);
     }},
    {"h with 10 columns", nucleotides(8, 10), "h\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, notpossible));
       // Ten columns are no whole number of codons, so the entry is missing from the screen as
       // well as the key being refused.
       EXPECT_FALSE(contains(o.out, "Codon positions"));
       EXPECT_EQ(settings.codon_optn, 0);
       EXPECT_EQ(o.al.Maxsite, 10);
     }},
    {"an unknown key and an empty line", nuc8, "?\n\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       // the unknown key answers once; the empty line just shows the menu
       EXPECT_EQ(o.out.find(notpossible), o.out.rfind(notpossible));
       // Counting starts again one character after each hit, so each heading counts once.
       std::size_t screens = 0;
       for (std::size_t p = o.out.find("GENERAL OPTIONS"); p != std::string::npos;
            p = o.out.find("GENERAL OPTIONS", p + 1))
         screens++;
       // One screen at the start, one after the unknown key and one after the empty line; y ends
       // the menu without another.
       EXPECT_EQ(screens, 3u);
     }},
    {"keys in upper case", nuc8, "B\nY\n", [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.typ_optn, 1);
     }},
    {"q ends the run normally", nuc8, "w\nq\n",
     [](const Outcome& o) {
       EXPECT_TRUE(o.exited);
       // Leaving by q is a normal end with status 0, in contrast to the stops further down, which
       // give 1.
       EXPECT_EQ(o.status, 0);
       EXPECT_TRUE(endswith(o.out, question + "\n\n\n"));
     }},
    {"o 0 is the last sequence", nuc8, "o\n0\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nSequence to be displayed as outgroup (1-8, or 0 for last): "));
       EXPECT_TRUE(contains(o.out, " o                  Display as outgroup?  theta (8)\n"));
       // Shown counting from 1, stored counting from 0: the answer 0 selects sequence 8, kept as
       // 7.
       EXPECT_EQ(settings.outgroup, 7);
     }},
    {"o 3", nuc8, "o\n3\ny\n", [](const Outcome&) { EXPECT_EQ(settings.outgroup, 2); }},
    {"o 9 is out of range", nuc8, "o\n3\no\n9\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nSequences are numbered from 1 to 8\n"));
       // An out-of-range number does not keep the 3 typed before but returns to the first
       // sequence. Text that is no whole number does keep it, as the refusals table shows.
       EXPECT_EQ(settings.outgroup, 0);
     }},
    {"n 0 puzzling steps", nuc8, "n\n0\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nNumber of puzzling steps: "
                                   "\n\n\nThe number of puzzling steps can't be smaller than one\n"));
       // 1000 is the entry value for eight sequences.
       EXPECT_EQ(settings.Numtrial, 1000u);
     }},
    {"n 250 puzzling steps", nuc8, "n\n250\ny\n",
     [](const Outcome& o) {
       EXPECT_EQ(settings.Numtrial, 250u);
       EXPECT_TRUE(contains(o.out, " n             Number of puzzling steps?  250\n"));
     }},
    {"n 33 random quartets", nuc8, "b\nn\n33\ny\n",
     [](const MenuRun& o) {
       EXPECT_TRUE(contains(o.out, "\n\nEnter zero to use all possible quartets in the analysis!\n"
                                   "\nNumber of random quartets: "));
       EXPECT_TRUE(contains(o.out, " n                   Number of quartets?  33 (random choice)\n"));
       EXPECT_EQ(settings.lmqts, 33u);
       // compnumqts() gives the number of quartets really used, which here is the typed number
       // because 33 is less than the 70 there are.
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 33u);
     }},
    {"n 0 quartets: all of them", nuc8, "b\nn\n33\nn\n0\ny\n",
     [](const MenuRun& o) {
       EXPECT_TRUE(contains(o.out, " n                   Number of quartets?  70 (all possible)\n"));
       // Zero replaces the 33 typed before and means all quartets; for eight sequences these are 8
       // * 7 * 6 * 5 / 24 = 70.
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 70u);
     }},
    {"26 sequences: entry values by size", nucleotides(26, 9), "y\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.Numtrial, 10000u);
       // More quartets than 10000 exist, so the entry value is a random choice of 10000 instead of
       // all.
       EXPECT_EQ(settings.lmqts, 10000u);  // C(26,4) = 14950 quartets
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 10000u);
       EXPECT_EQ(settings.quartcrit_optn, 0);
       // The pair 0 and 1 marks the approximate criterion; 1 and 0, as in the next case, the exact
       // one.
       EXPECT_EQ(settings.approxqp_optn, 1);
     }},
    {"6 sequences: exact quartets", nucleotides(6, 9), "v\nv\ny\n",
     [](const Outcome&) {
       // Two presses of a toggle lead back to the entry value, so six sequences enter with the
       // exact criterion, whereas eight enter with the approximate one.
       EXPECT_EQ(settings.quartcrit_optn, 1);
       EXPECT_EQ(settings.approxqp_optn, 0);
       // Zero stands for all quartets, which for six sequences are only 15.
       EXPECT_EQ(settings.lmqts, 0u);
     }},
    {"v toggles the criterion", nuc8, "v\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "Quartet evaluation criterion?  Exact maximum likelihood (ML)\n"));
       EXPECT_EQ(settings.quartcrit_optn, 1);
       EXPECT_EQ(settings.approxqp_optn, 0);
     }},
    {"9 switches all NEXUS output on", nuc8, "9\ny\n",
     [](const Outcome& o) {
       // One line break ends the question and three open the next screen, so the key was accepted
       // without any message in between.
       EXPECT_TRUE(contains(o.out, question + "\n\n\n\nGENERAL"));
       EXPECT_TRUE(contains(o.out, " 9   List puzzling trees/splits (NEXUS)?  yes\n"));
       // One key drives four settings, and all of them have to follow it.
       EXPECT_EQ(settings.savenexus_optn, 1);
       EXPECT_EQ(settings.savenexusptorder_optn, 1);
       EXPECT_EQ(settings.savenexusptsplits_optn, 1);
       EXPECT_EQ(settings.savenexusjoin_optn, 1);
     }},
    {"9 twice switches every NEXUS output off", nuc8, "9\n9\ny\n",
     [](const Outcome&) {
       EXPECT_EQ(settings.savenexus_optn, 0);
       EXPECT_EQ(settings.savenexusptorder_optn, 0);
       EXPECT_EQ(settings.savenexusptsplits_optn, 0);
     }},
    {"u and j", nuc8, "u\nj\nj\ny\n",
     [](const Outcome& o) {
       EXPECT_EQ(settings.show_optn, 1);
       EXPECT_EQ(settings.listqptrees_optn, 2);
       // Each j moves one step along the list of choices; the second press reaches the combination
       // of both lists.
       EXPECT_TRUE(contains(o.out, "List puzzling step trees?  Unique topologies & Chronological list\n"));
     }},
    {"u outside quartet puzzling", nuc8, "k\nu\ny\n",
     [](const Outcome& o) {
       // The k before it has left quartet puzzling, the procedure to which the list of unresolved
       // quartets belongs.
       EXPECT_TRUE(contains(o.out, notpossible));
       EXPECT_EQ(settings.show_optn, 0);
     }},
    {"z and l 5", nuc8, "z\nl\n5\ny\n",
     [](const Outcome& o) {
       // An unrooted tree of 8 sequences has 2 * 8 - 3 = 13 branches, hence the range in the
       // prompt.
       EXPECT_TRUE(contains(o.out, "\n\n\nEnter an invalid branch number to search for the best location!\n"
                                   "\nPlace root at branch (1-13, 0=automatic): "));
       // Branches 1 to 8 lead to the sequences and carry their names; higher numbers are internal.
       EXPECT_TRUE(contains(o.out, " l                     Location of root?  Branch 5 (epsilon)\n"));
       EXPECT_EQ(settings.compclock, 1);
       // Stored counting from 0, so branch 5 becomes 4 and -1 is free to mean automatic.
       EXPECT_EQ(settings.locroot, 4);
     }},
    {"l 12 is an internal branch, 14 automatic", nuc8, "z\nl\n12\nl\n14\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "Location of root?  Branch 12 (internal branch)\n"));
       // 14 is one beyond the 13 branches, which the prompt announces as the way to ask for the
       // automatic search.
       EXPECT_EQ(settings.locroot, -1);
     }},
    {"l without the clock", nuc8, "l\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, notpossible));
       // The root location belongs to the clocklike tree, so without z the key does nothing and
       // the location stays automatic.
       EXPECT_EQ(settings.locroot, -1);
     }},
    {"e cannot be approximate with estimated invariable sites", nuc8, "w\nw\ne\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nInvariable sites estimation needs to be exact!\n"));
       // The second w turns on the estimation of invariable sites and exact estimates with it; e
       // is refused and must not switch back to approximate while that estimation is on.
       EXPECT_EQ(settings.approxp_optn, 0);
       EXPECT_EQ(settings.fracinv_optim, 1);
     }},
    {"e toggles otherwise", nuc8, "e\ny\n", [](const Outcome&) { EXPECT_EQ(settings.approxp_optn, 0); }},
    {"w four times: uniform again", nuc8, "w\nw\nw\nw\ny\n",
     [](const Outcome&) {
       EXPECT_EQ(settings.rhetmode, 0);
       // w runs uniform, Gamma, invariable, mixed and back to uniform. The categories and both
       // estimation flags have to be cleared on the way, or they would outlive the model they
       // belong to.
       EXPECT_EQ(settings.numcats, 1);
       EXPECT_EQ(settings.grate_optim, 0);
       EXPECT_EQ(settings.fracinv_optim, 0);
     }},
    {"a 0.5 is eta 1/1.5", nuc8, "w\na\n0.5\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nEnter an invalid value for estimation from data set!\n"
                                   "\nGamma distribution parameter alpha (0.01-99.00): "));
       EXPECT_TRUE(contains(o.out, "alpha?  0.50 (strong rate heterogeneity)\n"));
       EXPECT_EQ(settings.grate_optim, 0);
       // The menu asks for alpha but stores eta = 1 / (1 + alpha): 0.5 becomes 1 / 1.5, about
       // 0.667.
       EXPECT_DOUBLE_EQ(settings.Geta, 1.0 / 1.5);
     }},
    {"a 0.001 is estimated", nuc8, "w\na\n2\na\n0.001\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "alpha?  2.00 (weak rate heterogeneity)\n"));
       EXPECT_EQ(settings.grate_optim, 1);
       // 0.001 is below 0.01, so the typed 2 is given up, estimation is on again and eta is back
       // at its starting value.
       EXPECT_DOUBLE_EQ(settings.Geta, 0.05);
     }},
    {"i 0.3 and i 1", nuc8, "w\nw\ni\n0.3\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nEnter an invalid value for estimation from data set!\n"
                                   "\nFraction of invariable sites among all sites (0.00-0.99): "));
       EXPECT_TRUE(contains(o.out, " i         Fraction of invariable sites?  0.30\n"));
       EXPECT_EQ(settings.fracinv_optim, 0);
       // Typed as a fraction, not as a percentage, and stored unchanged.
       EXPECT_DOUBLE_EQ(settings.fracinv, 0.3);
     }},
    {"i 1 is estimated", nuc8, "w\nw\ni\n0.3\ni\n1\ny\n",
     [](const Outcome&) {
       EXPECT_EQ(settings.fracinv_optim, 1);
       // 1 is above 0.99 and asks for estimation, which also resets the fraction from 0.3 to 0.
       EXPECT_DOUBLE_EQ(settings.fracinv, 0.0);
     }},
    {"m once: TN", nuc8, "m\ny\n",
     [](const Outcome&) {
       EXPECT_EQ(settings.TN_optn, 1);
       EXPECT_EQ(settings.HKY_optn, 0);
       // The starting value differs from 1 because at exactly 1 the model is HKY, as the "r 1"
       // case shows.
       EXPECT_DOUBLE_EQ(settings.YRparam, 0.9);
       EXPECT_EQ(settings.optim_optn, 1);
     }},
    {"m twice: GTR with rates 1", nuc8, "m\nm\n3\n0.25\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\nA-T substitution rate: "));
       EXPECT_EQ(settings.GTR_optn, 1);
       EXPECT_EQ(settings.TN_optn, 0);
       EXPECT_EQ(settings.optim_optn, 0);
       // Rates that nobody typed stand at 1.
       EXPECT_DOUBLE_EQ(settings.GTR_ACrate, 1.0);
       EXPECT_DOUBLE_EQ(settings.GTR_ATrate, 0.25);
       EXPECT_DOUBLE_EQ(settings.GTR_GTrate, 1.0);
       // Index and key differ by one: key 3, the A-T rate, is index 2.
       EXPECT_EQ(settings.GTRrate_optim[2], 0);  // typed
       EXPECT_EQ(settings.GTRrate_optim[0], 1);
     }},
    {"GTR: five rates left to the data, a typed one fixed, a letter estimates it again", nuc8,
     "m\nm\n1\n2\n2\n3\n2\ne\n6\nabc\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nEnter a letter for estimation from data set!\n"
                                   "\nA-G substitution rate: "));
       // The script reads as key 1 with 2, key 2 with 3, key 2 again with the letter e, and key 6
       // with "abc". Key 1 therefore stays fixed at 2.
       EXPECT_EQ(settings.GTRrate_optim[0], 0);
       EXPECT_DOUBLE_EQ(settings.GTR_ACrate, 2.0);
       EXPECT_EQ(settings.GTRrate_optim[1], 1);  // 3, then a letter
       // Handing the rate back to estimation also drops the typed 3 and restores 1.
       EXPECT_DOUBLE_EQ(settings.GTR_AGrate, 1.0);
       // Indices 2 to 4 are the A-T, C-G and C-T rates, which the script leaves alone.
       for (int k = 2; k < 5; k++) EXPECT_EQ(settings.GTRrate_optim[k], 1);
       // The other rates are relative to G-T, so there is nothing to estimate for it, and the word
       // that works as a request for key 2 changes nothing here.
       EXPECT_DOUBLE_EQ(settings.GTR_GTrate, 1.0);  // the reference: a word is refused
     }},
    {"8 cycles the model selection: BIC, AIC, AICc, none", nuc8, "8\n8\n8\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, " 8         Model selection by criterion?  Yes, by BIC\n"));
       EXPECT_TRUE(contains(o.out, " 8         Model selection by criterion?  Yes, by AIC\n"));
       EXPECT_TRUE(contains(o.out, " 8         Model selection by criterion?  Yes, by AICc\n"));
       // The third press reaches AICc, which is stored as 2: the numbers do not follow the order
       // in which the key shows the criteria.
       EXPECT_EQ(settings.modelselect_optn, 2);
     }},
    {"8 four times: no model selection again", nuc8, "8\n8\n8\n8\ny\n",
     [](const Outcome&) { EXPECT_EQ(settings.modelselect_optn, 0); }},
    {"rate keys only with GTR", nuc8, "1\ny\n", [](const Outcome& o) { EXPECT_TRUE(contains(o.out, notpossible)); }},
    {"m three times with 9 columns: doublets of codon positions", nuc8, "m\nm\nm\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.SH_optn, 1);
       EXPECT_EQ(settings.nuc_optn, 0);
       // HKY stays on beneath the doublet model, while nuc_optn goes off; the two flags are not
       // the same question.
       EXPECT_EQ(settings.HKY_optn, 1);
       EXPECT_EQ(settings.GTR_optn, 0);
       // Nine columns are odd, so pairs of neighbouring sites are impossible and the doublets are
       // taken from codons without asking.
       EXPECT_EQ(settings.SHcodon, 1);
       // One doublet per codon, and nine columns hold three codons.
       EXPECT_EQ(o.al.Maxsite, 3);
       // Doublets have 4 * 4 = 16 states, one frequency for each.
       EXPECT_EQ(o.model.Freqtpm.size(), 16u);
     }},
    {"m four times: back to HKY", nuc8, "m\nm\nm\nm\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.SH_optn, 0);
       EXPECT_EQ(settings.nuc_optn, 1);
       EXPECT_EQ(settings.HKY_optn, 1);
       EXPECT_DOUBLE_EQ(settings.YRparam, 1.0);
       // Leaving the doublets has to restore the single sites and their four frequencies, not
       // merely change the flags.
       EXPECT_EQ(o.al.Maxsite, 9);
       EXPECT_EQ(o.model.Freqtpm.size(), 4u);
     }},
    {"no doublets with 11 columns", nucleotides(8, 11), "m\nm\nm\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nSH model not available for the data set!\n"));
       // 11 is neither even nor divisible by 3, so neither kind of doublet exists; the key goes
       // straight on to HKY, the next model in the cycle.
       EXPECT_EQ(settings.SH_optn, 0);
       EXPECT_EQ(settings.HKY_optn, 1);
       EXPECT_EQ(settings.GTR_optn, 0);
     }},
    {"doublets with 12 columns: h switches to codons", nucleotides(8, 12), "m\nm\nm\nh\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.SHcodon, 1);
       // Twelve columns allow both kinds. Pairs come first, and h changes to codons: 12 / 3 = 4
       // doublets.
       EXPECT_EQ(o.al.Maxsite, 4);
     }},
    {"doublets with 12 columns: pairs of sites", nucleotides(8, 12), "m\nm\nm\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.SHcodon, 0);
       // Without h the same data give neighbouring pairs: 12 / 2 = 6.
       EXPECT_EQ(o.al.Maxsite, 6);
     }},
    {"doublets with 10 columns: h has no choice", nucleotides(8, 10), "m\nm\nm\nh\ns\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nThis is the only possible option for the data set!\n"));
       // Ten columns are even but no multiple of 3, so only pairs are possible and h explains that
       // instead of switching. The s after it shows that the menu carries on.
       EXPECT_EQ(settings.SHcodon, 0);
       EXPECT_EQ(settings.sym_optn, 1);
     }},
    {"s only with doublets", nuc8, "s\ny\n", [](const Outcome& o) { EXPECT_TRUE(contains(o.out, notpossible)); }},
    {"r 1 turns TN into HKY", nuc8, "m\nr\n1\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nEnter an invalid value for estimation from data set!\n"
                                   "\nY/R transition parameter (0.10-6.00): "));
       EXPECT_EQ(settings.TN_optn, 0);
       // 1 is inside 0.10-6.00 and a valid number, yet TN with a Y/R parameter of 1 is HKY, so the
       // model itself changes.
       EXPECT_EQ(settings.HKY_optn, 1);
       EXPECT_DOUBLE_EQ(settings.YRparam, 1.0);
     }},
    {"r 3 fixes the Y/R parameter", nuc8, "m\nr\n3\ny\n",
     [](const Outcome&) {
       EXPECT_EQ(settings.TN_optn, 1);
       // Fixing the Y/R parameter clears the same flag that t clears.
       EXPECT_EQ(settings.optim_optn, 0);
       EXPECT_DOUBLE_EQ(settings.YRparam, 3.0);
     }},
    {"r only with TN", nuc8, "r\ny\n", [](const Outcome& o) { EXPECT_TRUE(contains(o.out, notpossible)); }},
    {"p 0 leaves TN unconstrained", nuc8, "m\np\n0\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nThe F84 model (Felsenstein 1984) is a restricted TN model, and the one\n"
                                   "F84 parameter uniquely determines the two corresponding TN parameters!\n\n"
                                   "F84 expected transition/transversion ratio: "));
       // Zero is the stored form of "no constraint", which is why a ratio of 0 cannot be typed as
       // a value.
       EXPECT_DOUBLE_EQ(settings.tstvf84, 0.0);
       EXPECT_TRUE(contains(o.out, " p      Constrain TN model to F84 model?  No\n"));
     }},
    {"p 2 then p -1: F84 off, and why", nuc8, "m\np\n2\np\n-1\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "F84 expected transition/transversion ratio: \n\n\nThe F84 ratio "
                                   "must be a number above 0; the TN model is not constrained to F84\n"));
       EXPECT_DOUBLE_EQ(settings.tstvf84, 0.0);
       EXPECT_TRUE(contains(o.out, " p      Constrain TN model to F84 model?  Yes (Ts/Tv ratio = 2.00)\n"));
       // The screen after m already said "No", before the ratio of 2 was typed. Only the part from
       // the last heading on can show that the refused answer switched the constraint off.
       const std::string lastscreen = o.out.substr(o.out.rfind("GENERAL OPTIONS"));
       EXPECT_TRUE(contains(lastscreen, " p      Constrain TN model to F84 model?  No\n"));
     }},
    {"p 0 and p nan say why F84 stays off", nuc8, "m\np\n0\np\nnan\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       const std::string why = "F84 expected transition/transversion ratio: \n\n\nThe F84 ratio must "
                               "be a number above 0; the TN model is not constrained to F84\n";
       EXPECT_TRUE(contains(o.out, why));
       // Different places for the first and the last hit mean that both answers, 0 and nan,
       // brought the explanation.
       EXPECT_NE(o.out.find(why), o.out.rfind(why));  // both
       EXPECT_DOUBLE_EQ(settings.tstvf84, 0.0);
     }},
    {"a parameter file with CR-only line ends", nuc8, "m\rp\r2\r\rw\ry\r",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.TN_optn, 1);
       // The 2 has to be seen as a line of its own although no line feed ends it; the empty line
       // after it merely shows the menu again.
       EXPECT_DOUBLE_EQ(settings.tstvf84, 2.0);
       EXPECT_EQ(settings.rhetmode, 1);
     }},
    {"a parameter file with CR LF line ends", nuc8, "m\r\np\r\n2\r\n\r\nw\r\ny\r\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_EQ(settings.TN_optn, 1);
       EXPECT_DOUBLE_EQ(settings.tstvf84, 2.0);
       EXPECT_EQ(settings.rhetmode, 1);
       // A carriage return and line feed together end one line. If either were left over and read
       // as a key, this message would appear.
       EXPECT_FALSE(contains(o.out, notpossible));
     }},
    {"f 10 20 30: typed frequencies", nuc8, "f\n10\n20\n30\ny\n",
     [](const MenuRun& o) {
       // The prompts run together because the typed answers are not echoed.
       EXPECT_TRUE(contains(o.out, "\n\n\nNucleotide frequencies (in %):\n\npi(A) = pi(C) = pi(G) = "));
       EXPECT_TRUE(contains(o.out, "Nucleotide frequencies?  Use specified values\n"));
       EXPECT_EQ(settings.Frequ_optn, 0);
       EXPECT_DOUBLE_EQ(o.model.Freqtpm[0], 0.1);
       EXPECT_DOUBLE_EQ(o.model.Freqtpm[1], 0.2);
       EXPECT_DOUBLE_EQ(o.model.Freqtpm[2], 0.3);
       // The fourth frequency is never asked for: 100 - 10 - 20 - 30 = 40 percent. Being the
       // result of a subtraction it may be off by rounding, so it is compared with a tolerance
       // while the typed ones must match.
       EXPECT_NEAR(o.model.Freqtpm[3], 0.4, 1e-12);
     }},
    {"f then f: estimated again", nuc8, "f\n10\n20\n30\nf\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.Frequ_optn, 1);
       // The typed 10 percent must be gone from the model too, not only from the flag.
       EXPECT_NE(o.model.Freqtpm[0], 0.1);
     }},
    {"f with a negative frequency", nuc8, "f\n-5\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "pi(A) = \n\n\nNegative frequency not possible\n"));
       // The first bad value ends the questions, so the y that follows is read as a menu key and
       // not as the frequency of C.
       EXPECT_EQ(settings.Frequ_optn, 1);
     }},
    {"f with more than 100%", nuc8, "f\n50\n60\ny\n",
     [](const MenuRun& o) {
       // 50 + 60 = 110 already exceeds the total at the second value, and the third prompt is not
       // reached.
       EXPECT_TRUE(contains(o.out, "\n\n\nThe sum of all frequencies exceeds 100%\n"));
       EXPECT_EQ(settings.Frequ_optn, 1);
     }},
    {"d cycles the data types", nuc8, "d\ny\n",
     [](const MenuRun& o) {
       // The first press does not change the type but makes the guessed one explicit: the text
       // lacks the "Auto: " of the entry screen.
       EXPECT_TRUE(contains(o.out, "Type of sequence input data?  Nucleotides\n"));
       EXPECT_EQ(settings.auto_datatype, 0);
       EXPECT_EQ(settings.data_optn, 0);
     }},
    {"d twice: amino acids", nuc8, "d\nd\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.data_optn, 1);
       // The new type needs 20 frequencies in place of 4, estimated after the sequences have been
       // translated again.
       EXPECT_EQ(o.model.Freqtpm.size(), 20u);
       // The first sequence starts with A and G, letters that are valid as nucleotides and as
       // amino acids. Their codes show which alphabet was used.
       EXPECT_EQ(o.al.Seqchar[0][0], 0);  // A is alanine, code 0
       EXPECT_EQ(o.al.Seqchar[0][1], 7);  // G is glycine, code 7
       EXPECT_TRUE(contains(o.out, " f               Amino acid frequencies?  "));
     }},
    {"d three times: binary", nuc8, "d\nd\nd\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.data_optn, 2);
       EXPECT_EQ(o.model.Freqtpm.size(), 2u);
       EXPECT_TRUE(contains(o.out, "Model of substitution?  Two-state model (Felsenstein 1981)\n"));
     }},
    {"d four times: the guess again", nuc8, "d\nd\nd\nd\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.data_optn, 0);
       // The fourth press closes the cycle and returns to the guess, with nucleotide data and four
       // frequencies restored.
       EXPECT_EQ(settings.auto_datatype, 1);
       EXPECT_EQ(o.model.Freqtpm.size(), 4u);
     }},
    {"binary data have one model", binary, "m\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nNo other model available!\n"));
       EXPECT_TRUE(contains(o.out, " f             Binary state frequencies?  "));
     }},
    {"amino-acid models cycle", aminoacids, "m\nm\nm\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "Model of substitution?  Dayhoff (Dayhoff et al. 1978)\n"));
       EXPECT_TRUE(contains(o.out, "Model of substitution?  JTT (Jones et al. 1992)\n"));
       EXPECT_TRUE(contains(o.out, "Model of substitution?  mtREV24 (Adachi-Hasegawa 1996)\n"));
       EXPECT_EQ(settings.mtrev_optn, 1);
       // The flags are 0 or 1 and one model is meant to be on at a time, so a sum of 0 clears the
       // other six in one expectation.
       EXPECT_EQ(settings.Dayhf_optn + settings.Jtt_optn + settings.cprev_optn +
                     settings.blosum62_optn + settings.vtmv_optn + settings.wag_optn,
                 0);
       EXPECT_EQ(settings.auto_aamodel, 0);
     }},
    {"amino-acid models return to the guess", aminoacids, "m\nm\nm\nm\nm\nm\nm\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "Model of substitution?  BLOSUM62 (Henikoff-Henikoff 92)\n"));
       EXPECT_TRUE(contains(o.out, "Model of substitution?  VT (Mueller-Vingron 2000)\n"));
       EXPECT_TRUE(contains(o.out, "Model of substitution?  WAG (Whelan-Goldman 2000)\n"));
       // Checked over all screens: the seven presses go through six named models and then to the
       // guess, and this one is not offered.
       EXPECT_FALSE(contains(o.out, "cpREV45"));
       EXPECT_EQ(settings.auto_aamodel, 1);
       // The remembered guess has to come back flag by flag, because the cycle has overwritten the
       // working flags.
       EXPECT_EQ(settings.Dayhf_optn, settings.guessDayhf_optn);
       EXPECT_EQ(settings.Jtt_optn, settings.guessJtt_optn);
       EXPECT_EQ(settings.vtmv_optn, settings.guessvtmv_optn);
       EXPECT_EQ(settings.wag_optn, settings.guesswag_optn);
       EXPECT_EQ(settings.mtrev_optn, settings.guessmtrev_optn);
     }},
    {"two clusters", nuc8, "b\ng\n2\na\nA\nz\nb\nb\nx\nx\nx\nx\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       // Upper and lower case count alike, so A puts beta into cluster a. The z is no cluster, so
       // gamma is asked for a second time; its next answer, b, takes effect.
       EXPECT_TRUE(contains(o.out,
                            "\n\n\nNumber of clusters (2-4): "
                            "\nDistribute all sequences over the two clusters [a] and [b] (at least two\n"
                            "sequences per cluster are necessary), type [x] to exclude a sequence\n"
                            "and [q] to get back to the menu:\n\n"
                            "alpha     : beta      : gamma     : gamma     : delta     : "));
       EXPECT_TRUE(contains(o.out, "\nNumber of sequences in each cluster:\n\nCluster a: 2\nCluster b: 2\n"
                                   "\nExcluded sequences: 4\n"));
       EXPECT_TRUE(contains(o.out, " g          Group sequences in clusters?  Yes (2 clusters as specified)\n"));
       EXPECT_EQ(settings.numclust, 2);
       EXPECT_EQ(settings.clustA, 2);
       EXPECT_EQ(settings.clustB, 2);
       // Members are stored as sequence numbers counting from 0, in the order of the input.
       EXPECT_EQ(settings.clusterA[0], 0);
       EXPECT_EQ(settings.clusterA[1], 1);
       EXPECT_EQ(settings.clusterB[0], 2);
       EXPECT_EQ(settings.clusterB[1], 3);
       // A quartet takes two sequences from each cluster, and 2 + 2 members allow exactly one.
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 1u);
     }},
    {"two clusters, one too small", nuc8, "b\ng\n2\na\nb\nb\nb\nb\nb\nb\nb\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "\n\n\nOnly one sequence in cluster a\n"));
       // One a and seven b leave cluster a below its minimum of two. The grouping is dropped as a
       // whole, and all 70 quartets count again.
       EXPECT_EQ(settings.numclust, 1);
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 70u);
     }},
    {"three clusters", nuc8, "b\ng\n3\na\nb\nc\nc\nc\nx\nb\na\ny\n",
     [](const MenuRun& o) {
       EXPECT_TRUE(contains(o.out, "three clusters [a], [b], and [c]\n"
                                   "(at least one sequence in cluster [a] and [b], and at least two\n"
                                   "sequences in [c] are necessary), type [x] to exclude a sequence\n"
                                   "and [q] to get back to the menu:\n\n"));
       EXPECT_TRUE(contains(o.out, "Cluster a: 2\nCluster b: 2\nCluster c: 3\n\nExcluded sequences: 1\n"));
       EXPECT_EQ(settings.numclust, 3);
       // One sequence from a, one from b and two from c: 2 * 2 * 3, where 3 is the number of pairs
       // among the three members of c.
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 2u * 2u * 3u);
     }},
    {"three clusters, c missing", nuc8, "b\ng\n3\na\nb\nx\nx\nx\nx\nx\nx\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nNo sequence in cluster c\n"));
       // Enough sequences for a and b do not help; one missing cluster cancels the grouping.
       EXPECT_EQ(settings.numclust, 1);
     }},
    {"four clusters", nuc8, "b\ng\n4\na\nb\nc\nd\nd\nc\nb\na\ny\n",
     [](const MenuRun& o) {
       EXPECT_TRUE(contains(o.out, "four [c]lusters [a], [b], [c], and [d]\n"
                                   "(at least one sequence per cluster is necessary),\n"
                                   "type [x] to exclude a sequence and [q] to get back to the menu:\n\n"));
       EXPECT_TRUE(contains(o.out, "Cluster c: 2\nCluster d: 2\n\nExcluded sequences: 0\n"));
       // One sequence from each of four clusters with two members: 2 * 2 * 2 * 2 = 16.
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 16u);
       // The answers d fall on delta and epsilon, the fourth and fifth sequence.
       EXPECT_EQ(settings.clusterD[0], 3);
       EXPECT_EQ(settings.clusterD[1], 4);
     }},
    {"d is no cluster of two", nuc8, "b\ng\n2\nd\nq\ny\n",
     [](const Outcome& o) {
       // With two clusters only a, b, x and q are answers, so d makes the menu ask for alpha
       // again, and q then leaves with no cluster filled.
       EXPECT_TRUE(contains(o.out, "alpha     : alpha     : "));
       EXPECT_EQ(settings.numclust, 1);
       EXPECT_EQ(settings.clustA, 0);
     }},
    {"five clusters", nuc8, "b\ng\n5\ny\n",
     [](const Outcome& o) {
       EXPECT_TRUE(contains(o.out, "\n\n\nOnly 2, 3, or 4 clusters possible\n"));
       EXPECT_EQ(settings.numclust, 1);
     }},
    {"g again drops the clusters", nuc8, "b\ng\n4\na\nb\nc\nd\nx\nx\nx\nx\ng\ny\n",
     [](const MenuRun& o) {
       EXPECT_EQ(settings.numclust, 1);
       // Switching the grouping off also empties the member counts, not just the number of
       // clusters.
       EXPECT_EQ(settings.clustA, 0);
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 70u);
     }},
    {"g only for likelihood mapping", nuc8, "g\ny\n",
     [](const Outcome& o) { EXPECT_TRUE(contains(o.out, notpossible)); }},
    {"a sequence of gaps stops on y", withgaps, "y\n",
     [](const Outcome& o) {
       EXPECT_TRUE(o.exited);
       EXPECT_EQ(o.status, 1);
       // The stop comes after the question, so the check belongs to y. The message names the one
       // sequence that has no usable character.
       EXPECT_TRUE(endswith(o.out, question + "\n\n\n\n\n\n\nUnable to proceed (only ambiguous characters "
                                              "('-', '?', 'X', ...) \nin sequence(s) 'empty')\n\n\n"));
     }},
    {"the input ends before y", nuc8, "b\nw\n",
     [](const Outcome& o) {
       EXPECT_TRUE(o.exited);
       // Settings that were typed but not confirmed must not start an analysis, so the end of
       // input is an error with status 1 and not a silent y.
       EXPECT_EQ(o.status, 1);
       EXPECT_TRUE(endswith(o.out, question +
                                       "\n\n\nUnable to proceed (input ended before the settings were "
                                       "confirmed)\n\n\n"));
     }},
    {"the input ends after a prompt", nuc8, "t\n",
     [](const Outcome& o) {
       EXPECT_TRUE(o.exited);
       EXPECT_EQ(o.status, 1);
       // The same stop applies inside a prompt, where a number was expected instead of a key.
       EXPECT_TRUE(contains(o.out, "Unable to proceed (input ended before"));
     }},
    {"the input ends within the clusters", nuc8, "b\ng\n2\na\n",
     [](const Outcome& o) {
       // The loop over the sequences asks again after an answer it cannot use, so it needs its own
       // way out when there is no answer left.
       EXPECT_TRUE(o.exited);
       EXPECT_EQ(o.status, 1);
     }},
    {"a last y without its line end", nuc8, "w\ny", [](const Outcome& o) { confirmed(o); }},
};

// Prefixes have to differ between instantiations of one suite; this one gives test names such as
// Keys/MenuScript.ProducesItsSettings/0, numbered by position in the table.
INSTANTIATE_TEST_SUITE_P(Keys, MenuScript, testing::ValuesIn(scripts));

// Answers the menu refuses: each says why, and the setting stays as it was
// (for typed frequencies: the estimated ones, which were in force).
std::string refusal(const std::string& word, const char* what = "a number") {
  // The message quotes the word as typed. Settings that count something pass "a whole number" for
  // what, so that 12.7 is told apart from a plain typing error.
  return "\n\n\n\"" + word + "\" is not " + what + "; the setting stays as it was\n";
}
const std::string ratelimits =
    "\n\n\nA substitution rate must be within 1e-06 and 1e+06; the setting stays as it was\n";

// Same test body as above, kept as a table of its own. Many cases set a valid value first, so that
// "stays as it was" differs from "goes back to the entry value".
const std::vector<Script> refusals = {
    {"GTR rates of 0, below 0, beyond the limit, with junk, not numbers", nuc8,
     "m\nm\n1\n0\n2\n0\n3\n-2\n4\n1e7\n5\n2.5x\n6\nabc\n1\n0.5\ny\n",
     [](const Outcome& o) {
       // The answers pair up as key and value: 0, 0, -2 and 1e7 are numbers outside the limits,
       // 2.5x and abc are no numbers. The final 0.5 for key 1 shows that an earlier refusal does
       // not block the key.
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "\nA-C substitution rate: " + ratelimits));
       EXPECT_TRUE(contains(o.out, "\nA-G substitution rate: " + ratelimits));
       EXPECT_TRUE(contains(o.out, "\nA-T substitution rate: " + ratelimits));
       EXPECT_TRUE(contains(o.out, "\nC-G substitution rate: " + ratelimits));
       EXPECT_TRUE(contains(o.out, "\nC-T substitution rate: " + refusal("2.5x")));
       EXPECT_TRUE(contains(o.out, "\nG-T substitution rate: " + refusal("abc")));
       EXPECT_DOUBLE_EQ(settings.GTR_ACrate, 0.5);
       for (double r : {settings.GTR_AGrate, settings.GTR_ATrate, settings.GTR_CGrate,
                        settings.GTR_CTrate, settings.GTR_GTrate})
         EXPECT_DOUBLE_EQ(r, 1.0);
     }},
    {"frequency of 0", nuc8, "f\n0\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "pi(A) = \n\n\nA frequency below 0.0001% is not possible\n"));
       EXPECT_EQ(settings.Frequ_optn, 1);
     }},
    {"frequencies that leave nothing for the last state", nuc8, "f\n50\n30\n20\ny\n",
     [](const MenuRun& o) {
       EXPECT_TRUE(contains(o.out, "pi(G) = \n\n\nThe frequencies reach 100% and leave nothing "
                                   "for pi(T)\n"));
       EXPECT_EQ(settings.Frequ_optn, 1);
       // 50 + 30 + 20 leaves 0 for T. The model must still hold the estimated frequencies, where T
       // has a share.
       EXPECT_GT(o.model.Freqtpm[3], 0.0);
     }},
    {"frequency with junk", nuc8, "f\n10\n20%\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "pi(C) = " + refusal("20%")));
       EXPECT_EQ(settings.Frequ_optn, 1);
       // The 10 typed for A was valid but is dropped together with the refused "20%"; frequencies
       // take effect as a complete set or not at all.
       EXPECT_NE(o.model.Freqtpm[0], 0.1);
     }},
    {"Ts/Tv with junk keeps the value typed before", nuc8, "t\n0.5\nt\n0.7abc\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "(0.20-30.00): " + refusal("0.7abc")));
       // Taking the leading 0.7 of "0.7abc" would look plausible and be wrong; 0.5 and its fixed
       // state both remain.
       EXPECT_DOUBLE_EQ(settings.TSparam, 0.5);
       EXPECT_EQ(settings.optim_optn, 0);
     }},
    {"puzzling steps with junk, not whole, beyond the limit", nuc8,
     "n\n250\nn\n12abc\nn\n12.7\nn\n99999999999999999999\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "Number of puzzling steps: " + refusal("12abc", "a whole number")));
       EXPECT_TRUE(contains(o.out, "Number of puzzling steps: " + refusal("12.7", "a whole number")));
       // The twenty digits do not fit a 64-bit integer. They have to end in the message about the
       // limit and not as a wrapped or truncated number.
       EXPECT_TRUE(contains(o.out, "Number of puzzling steps: \n\n\nAt most 100000000 puzzling "
                                   "steps; the setting stays as it was\n"));
       EXPECT_EQ(settings.Numtrial, 250u);
     }},
    {"mapping quartets beyond the limit", nuc8, "b\nn\n33\nn\n99999999999999999999\nn\n10000001\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       const std::string limit = "Number of random quartets: \n\n\nAt most 10000000 random quartets "
                                 "(each is a point of the diagrams); the setting stays as it was\n";
       EXPECT_TRUE(contains(o.out, limit));
       // The second of the two, 10000001, is one above the limit, so the boundary itself is tested
       // besides the number too large for an integer.
       EXPECT_NE(o.out.find(limit), o.out.rfind(limit));  // both refused
       EXPECT_EQ(settings.lmqts, 33u);
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 33u);
     }},
    {"all quartets of 130 sequences are more than a run takes", nucleotides(130, 9),
     "b\nn\n0\ny\n",
     [](const MenuRun& o) {
       confirmed(o);
       // 130 * 129 * 128 * 127 / 24 = 11358880. Zero means all quartets, so it has to be measured
       // against the limit as that number and not as 0.
       EXPECT_TRUE(contains(o.out, "Number of random quartets: \n\n\nAll 11358880 quartets are more "
                                   "than the 10000000 a run takes; the setting stays as it was\n"));
       EXPECT_EQ(settings.lmqts, 10000u);
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 10000u);
     }},
    {"clusters switched off after all their quartets were chosen", nucleotides(130, 9),
     [] {
       // Builds the answers in place: two sequences for each cluster, then the rest excluded.
       std::string script = "b\ng\n2\na\na\nb\nb\n";
       // Sequences 4 to 129 still need an answer, which makes 126 lines of x.
       for (int i = 4; i < 130; i++) script += "x\n";
       // With the clusters there is one quartet, so n 0 is accepted. Then g drops the clusters and
       // the same zero means 11358880 quartets, so the first y must be refused; n 500 makes the
       // second one valid.
       return script + "n\n0\ng\ny\nn\n500\ny\n";
     }(),
     [](const MenuRun& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, "\n\n\nLikelihood mapping of 11358880 quartets is more than the "
                                   "10000000 a run takes; choose fewer with [n]\n"));
       EXPECT_EQ(settings.numclust, 1);
       EXPECT_EQ(kw::compnumqts(settings, o.al.Maxspc), 500u);
     }},
    {"outgroup and categories with junk", nuc8, "o\n3\no\n5x\nw\nc\n8\nc\n6.5\ny\n",
     [](const Outcome& o) {
       confirmed(o);
       EXPECT_TRUE(contains(o.out, refusal("5x", "a whole number")));
       EXPECT_TRUE(contains(o.out, refusal("6.5", "a whole number")));
       // 3 was typed before "5x" and is stored as 2.
       EXPECT_EQ(settings.outgroup, 2);
       EXPECT_EQ(settings.numcats, 8);
     }},
};

// Runs the second table through the same test body under its own prefix.
INSTANTIATE_TEST_SUITE_P(Refusals, MenuScript, testing::ValuesIn(refusals));

// Two sequences of gaps are named together, in input order.
TEST(Menu, NamesEveryAmbiguousSequence) {
  kw::Model model;
  // One sequence mixes '-' and '?', the other N and '-', so different ambiguous characters count
  // together.
  kw::Alignment al = loadalignment(phylip({"a", "gap1", "b", "gap2"}, {"ACGTA", "--?--", "ACGTT", "NN-NN"}), model);
  // Assigning to Outcome keeps the output and exit state and drops the model and alignment, which
  // this test does not need.
  Outcome o = runmenu("y\n", std::move(model), std::move(al));
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.out, "in sequence(s) 'gap1', 'gap2')\n\n\n"));
}

// The entry values replace what came before the menu.
TEST(Menu, EntryValuesOverrideEarlierSettings) {
  kw::Model model;
  kw::Alignment al = loadalignment(nuc8, model);
  // An alias for the global object, so the values written before the run and those read after it
  // are the same fields.
  kw::Settings& s = settings;
  // Has to follow loadalignment(), which resets the settings. Each value below differs from the
  // entry value expected later, so a setting the menu forgets to initialize fails its check.
  s.quartcrit_optn = 4;
  s.approxqp_optn = 0;
  s.Numtrial = 7;
  s.typ_optn = 1;
  s.rhetmode = 2;
  s.numcats = 9;
  s.fracinv = 0.5;
  s.compclock = 1;
  s.locroot = 3;
  s.outgroup = 5;
  s.lmqts = 5;
  s.numclust = 3;
  s.listqptrees_optn = 2;
  s.show_optn = 1;
  s.qcalg_optn = 1;
  s.utree_optn = 0;
  s.approxp_optn = 0;
  s.tstvf84 = 3.0;
  s.sym_optn = 1;
  Outcome o = runmenu("y\n", std::move(model), std::move(al));
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(s.quartcrit_optn, 0);
  EXPECT_EQ(s.approxqp_optn, 1);
  // Eight sequences get 1000 puzzling steps on entry; 26 get 10000 in the script table.
  EXPECT_EQ(s.Numtrial, 1000u);
  EXPECT_EQ(s.typ_optn, 0);
  EXPECT_EQ(s.rhetmode, 0);
  EXPECT_EQ(s.numcats, 1);
  EXPECT_DOUBLE_EQ(s.fracinv, 0.0);
  EXPECT_EQ(s.compclock, 0);
  // With the clock off again the root goes back to automatic, not to branch 0.
  EXPECT_EQ(s.locroot, -1);
  EXPECT_EQ(s.outgroup, 0);
  EXPECT_EQ(s.lmqts, 0u);
  EXPECT_EQ(s.numclust, 1);
  EXPECT_EQ(s.listqptrees_optn, 0);
  EXPECT_EQ(s.show_optn, 0);
  EXPECT_EQ(s.qcalg_optn, 0);
  EXPECT_EQ(s.utree_optn, 1);
  EXPECT_EQ(s.approxp_optn, 1);
  EXPECT_DOUBLE_EQ(s.tstvf84, 0.0);
  EXPECT_EQ(s.sym_optn, 0);
  EXPECT_EQ(kw::compnumqts(settings, al.Maxspc), 70u);
}

// ---- Whole screens, put together from the menu's line formats ---------------

std::string entry(const char* label, const std::string& value) { return std::string(label) + value; }

// A line of two GTR rates, each a value or (a negative one) estimated.
std::string gtrline(const char* left, double a, const char* right, double b) {
  // The label is 22 characters long and is padded to 23, the width also used for numbers, so the
  // right-hand rate starts in a fixed column. A negative value can mark estimation because rates
  // are positive.
  auto cell = [](double v) {
    char buf[64];
    if (v < 0)
      std::snprintf(buf, sizeof buf, "%-23s", "Estimate from data set");
    else
      std::snprintf(buf, sizeof buf, "%-23.2f", v);
    return std::string(buf);
  };
  // The right cell keeps its padding, so the line ends in blanks before the line break.
  return left + cell(a) + right + cell(b) + "\n";
}

// A lone y prints one screen, so the entire output can be compared for equality. This is the test
// that notices a changed label, an added line or a different order.
TEST(MenuScreen, DefaultTreeReconstruction) {
  kw::Model model;
  kw::Alignment al = loadalignment(nuc8, model);
  // Adjacent literals cannot be joined with +; each heading is added to a std::string from
  // entry(), so at least one operand of each + has to stay a string.
  const std::string screen =
      "\n\n\nGENERAL OPTIONS\n" +
      entry(" b                     Type of analysis?  ", "Tree reconstruction\n") +
      entry(" k                Tree search procedure?  ", "Quartet puzzling\n") +
      entry(" v         Quartet evaluation criterion?  ", "Approximate maximum likelihood (ML)\n") +
      entry(" n             Number of puzzling steps?  ", "1000\n") +
      entry(" o                  Display as outgroup?  ", "alpha (1)\n") +
      entry(" z     Compute clocklike branch lengths?  ", "No\n") +
      entry(" e                  Parameter estimates?  ", "Approximate (faster)\n") +
      entry(" x            Parameter estimation uses?  ", "Neighbor-joining tree\n") +
      "OUTPUT OPTIONS\n" +
      entry(" 9   List puzzling trees/splits (NEXUS)?  ", "No\n") +
      entry(" u             List unresolved quartets?  ", "No\n") +
      entry(" j             List puzzling step trees?  ", "No\n") +
      "SUBSTITUTION PROCESS\n" +
      entry(" d          Type of sequence input data?  ", "Auto: Nucleotides\n") +
      entry(" h             Codon positions selected?  ", "Use all positions\n") +
      entry(" m                Model of substitution?  ", "HKY (Hasegawa et al. 1985)\n") +
      entry(" t    Transition/transversion parameter?  ", "Estimate from data set\n") +
      entry(" f               Nucleotide frequencies?  ", "Estimate from data set\n") +
      entry(" 8         Model selection by criterion?  ", "No\n") +
      "RATE HETEROGENEITY\n" +
      entry(" w          Model of rate heterogeneity?  ", "Uniform rate\n") + question;
  Outcome o = runmenu("y\n", std::move(model), std::move(al));
  EXPECT_EQ(o.out, screen + "\n");
}

TEST(MenuScreen, LikelihoodMappingWithTamuraNeiAndMixedRates) {
  kw::Model model;
  kw::Alignment al = loadalignment(nuc8, model);
  // Mapping has no entries for tree search, outgroup or clock and no output section. "Exact
  // (slow)" was not asked for: it follows from the invariable sites that the w presses bring in.
  const std::string screen =
      "\n\n\nGENERAL OPTIONS\n" +
      entry(" b                     Type of analysis?  ", "Likelihood mapping\n") +
      entry(" v         Quartet evaluation criterion?  ", "Approximate maximum likelihood (ML)\n") +
      entry(" g          Group sequences in clusters?  ", "No\n") +
      entry(" n                   Number of quartets?  ", "70 (all possible)\n") +
      entry(" e                  Parameter estimates?  ", "Exact (slow)\n") +
      entry(" x            Parameter estimation uses?  ", "Quartet sampling + NJ tree\n") +
      "SUBSTITUTION PROCESS\n" +
      entry(" d          Type of sequence input data?  ", "Auto: Nucleotides\n") +
      entry(" h             Codon positions selected?  ", "Use only 2nd positions\n") +
      entry(" m                Model of substitution?  ", "TN (Tamura-Nei 1993)\n") +
      entry(" p      Constrain TN model to F84 model?  ", "No\n") +
      entry(" t    Transition/transversion parameter?  ", "Estimate from data set\n") +
      entry(" r             Y/R transition parameter?  ", "Estimate from data set\n") +
      entry(" f               Nucleotide frequencies?  ", "Estimate from data set\n") +
      entry(" 8         Model selection by criterion?  ", "No\n") +
      "RATE HETEROGENEITY\n" +
      entry(" w          Model of rate heterogeneity?  ", "Mixed (1 invariable + 4 Gamma rates)\n") +
      entry(" i         Fraction of invariable sites?  ", "Estimate from data set\n") +
      entry(" a   Gamma distribution parameter alpha?  ", "Estimate from data set\n") +
      entry(" c      Number of Gamma rate categories?  ", "4\n") + question;
  // b selects mapping, x the quartet sampling, h twice the 2nd positions, m the TN model, and w
  // three times the mixed rates.
  Outcome o = runmenu("b\nx\nh\nh\nm\nw\nw\nw\ny\n", std::move(model), std::move(al));
  EXPECT_FALSE(o.exited);
  // Each key before y printed a screen of its own, so only the end of the output is compared; the
  // full text is shown on failure.
  EXPECT_TRUE(endswith(o.out, screen + "\n")) << o.out;
}

TEST(MenuScreen, ThreeSequencesUserTreesClockAndGtr) {
  kw::Model model;
  kw::Alignment al = loadalignment(three, model);
  // With user trees there are no lines for puzzling steps, quartet criterion, unresolved quartets
  // or step trees, although the NEXUS line remains.
  const std::string screen =
      "\n\n\nGENERAL OPTIONS (no quartet methods available - too few sequences)\n" +
      entry(" b                     Type of analysis?  ", "Tree reconstruction (only possible)\n") +
      entry(" k                Tree search procedure?  ", "Consensus of user defined trees\n") +
      entry(" o                  Display as outgroup?  ", "gamma (3)\n") +
      entry(" z     Compute clocklike branch lengths?  ", "Yes\n") +
      entry(" l                     Location of root?  ", "Branch 2 (beta)\n") +
      entry(" e                  Parameter estimates?  ", "Exact (slow)\n") +
      entry(" x            Parameter estimation uses?  ", "1st input tree\n") +
      "OUTPUT OPTIONS\n" +
      entry(" 9   List puzzling trees/splits (NEXUS)?  ", "yes\n") +
      "SUBSTITUTION PROCESS\n" +
      entry(" d          Type of sequence input data?  ", "Auto: Nucleotides\n") +
      entry(" h             Codon positions selected?  ", "Use all positions\n") +
      entry(" m                Model of substitution?  ", "GTR (e.g. Lanave et al. 1980)\n") +
      gtrline(" 1  A-C rate?  ", 2.5, " 2  A-G rate?  ", -1) +
      gtrline(" 3  A-T rate?  ", -1, " 4  C-G rate?  ", -1) +
      gtrline(" 5  C-T rate?  ", -1, " 6  G-T rate?  ", 12.125) +
      entry(" f               Nucleotide frequencies?  ", "Use specified values\n") +
      entry(" 8         Model selection by criterion?  ", "No\n") +
      "RATE HETEROGENEITY\n" +
      entry(" w          Model of rate heterogeneity?  ", "Mixed (1 invariable + 6 Gamma rates)\n") +
      entry(" i         Fraction of invariable sites?  ", "0.00 (all sites variable)\n") +
      entry(" a   Gamma distribution parameter alpha?  ", "1.00 (weak rate heterogeneity)\n") +
      entry(" c      Number of Gamma rate categories?  ", "6\n") + question;
  Outcome o = runmenu(
      "k\no\n3\nz\nl\n2\n9\nm\nm\n1\n2.5\n3\n0.7\n3\ne\n6\n12.125\nf\n25\n25\n25\nw\nw\nw\ni\n0\na\n1\nc\n6\ny\n", std::move(model), std::move(al));
  EXPECT_FALSE(o.exited);
  // 12.125 lies midway between two values of two decimals. The expected cell comes out of snprintf
  // in gtrline() rather than being spelled out, so it follows the rounding of the C library.
  EXPECT_TRUE(endswith(o.out, screen + "\n")) << o.out;
}

TEST(MenuScreen, DoubletModel) {
  kw::Model model;
  kw::Alignment al = loadalignment(nucleotides(8, 10), model);
  // Starts at the substitution heading, since the sections above do not depend on the model tested
  // here. The line for model selection is absent with doublets, and h now names the kind of
  // doublet instead of a codon position.
  const std::string substitution =
      "SUBSTITUTION PROCESS\n" +
      entry(" d          Type of sequence input data?  ", "Auto: Nucleotides\n") +
      entry(" m                Model of substitution?  ", "SH (doublet model, 1999)\n") +
      entry(" t    Transition/transversion parameter?  ", "Estimate from data set\n") +
      entry(" h                  Doublets defined by?  ", "1st+2nd, 3rd+4th, etc. site\n") +
      entry(" f                  Doublet frequencies?  ", "Estimate from data set\n") +
      entry(" s       Symmetrize doublet frequencies?  ", "Yes\n") +
      "RATE HETEROGENEITY\n" +
      entry(" w          Model of rate heterogeneity?  ", "Uniform rate\n") + question;
  Outcome o = runmenu("m\nm\nm\ns\ny\n", std::move(model), std::move(al));
  EXPECT_TRUE(endswith(o.out, substitution + "\n")) << o.out;
  // Ties the label constant to the literal text of the screen above.
  EXPECT_EQ(std::string(kw::SHmodellabel) + "\n", "SH (doublet model, 1999)\n");
}

TEST(MenuScreen, AminoAcids) {
  kw::Model model;
  kw::Alignment al = loadalignment(aminoacids, model);
  // The first m leaves the guess for Dayhoff, and w brings in the lines for alpha and the
  // categories. Codon positions and the transition parameters, which need nucleotides, must not
  // appear.
  const std::string substitution =
      "SUBSTITUTION PROCESS\n" +
      entry(" d          Type of sequence input data?  ", "Auto: Amino acids\n") +
      entry(" m                Model of substitution?  ", "Dayhoff (Dayhoff et al. 1978)\n") +
      entry(" f               Amino acid frequencies?  ", "Estimate from data set\n") +
      entry(" 8         Model selection by criterion?  ", "No\n") +
      "RATE HETEROGENEITY\n" +
      entry(" w          Model of rate heterogeneity?  ", "Gamma distributed rates\n") +
      entry(" a   Gamma distribution parameter alpha?  ", "Estimate from data set\n") +
      entry(" c      Number of Gamma rate categories?  ", "4\n") + question;
  Outcome o = runmenu("m\nw\ny\n", std::move(model), std::move(al));
  EXPECT_TRUE(endswith(o.out, substitution + "\n")) << o.out;
  // The guessed model is shown as chosen automatically.
  EXPECT_TRUE(contains(o.out, " m                Model of substitution?  Auto: "));
}

}  // namespace
