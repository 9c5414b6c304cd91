/*
 * Runs the substitution model functions against values worked out by hand or held from tables,
 * from the F84 conversion through rate matrices and frequencies to the model guess and the doublet
 * averages. The functions take much of their input from the global settings and leave results
 * there. A test therefore resets the settings, writes the ones it needs, calls the function, and
 * then reads the model, the settings or the captured output. withfreqs, codealignment and fill
 * prepare inputs, while modelfreqs and guess collect results. That order has to be kept, because
 * the settings are read at the moment of the call.
 */
#include "model/substitution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "support.hpp"

namespace {

using kw::settings;
using kwtest::capture;

// State indices of the amino acids A R N D C Q E G H I L K M F P S T W Y V.
enum Aa { A, R, N, D, C, Q, E, G, H, I, L, K, M, F, P, S, T, W, Y, V };

// settings outlives a single test, so values from an earlier test or loop pass would leak into the
// next one. Call this before writing a setting, since it discards what was written before.
void reset() { kwtest::defaultsettings(); }

// A model of the frequencies f.
kw::Model withfreqs(const std::vector<double>& f) {
  // Freqtpm alone is filled here. A test that needs Basecomp as well has to allocate it itself, as
  // the doublet test does.
  kw::Model model;
  model.Freqtpm = kw::new_dvector(f.size());
  for (std::size_t i = 0; i < f.size(); i++) model.Freqtpm[i] = f[i];
  return model;
}

// ---------------------------------------------------------------- F84

struct F84Case {
  const char* what;
  std::vector<double> freqs;
  double T;
  std::string out;  // empty when the conversion is accepted
  double ts, yr;    // expected TSparam, YRparam when accepted
  // GoogleTest finds this function by argument lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const F84Case& c, std::ostream* os) { *os << c.what; }
};

class F84 : public testing::TestWithParam<F84Case> {};

TEST_P(F84, ConvertsOrRefuses) {
  const F84Case& c = GetParam();
  reset();
  settings.data_optn = 0;
  settings.nuc_optn = 1;
  // 7.0 and 0.5 match no expected result in the table, so the checks below can tell a converted
  // parameter from one left alone. optim_optn starts at 1 for the same reason.
  settings.TSparam = 7.0;
  settings.YRparam = 0.5;
  settings.optim_optn = 1;
  settings.tstvf84 = c.T;
  kw::Model model = withfreqs(c.freqs);
  // A refusal has to print its message and return, so exited is expected to be false for accepted
  // and refused cases alike.
  kwtest::Outcome o = capture([&] { kw::makeF84model(model); });
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.out, c.out);
  if (c.out.empty()) {
    EXPECT_NEAR(settings.TSparam, c.ts, 1e-12);
    EXPECT_NEAR(settings.YRparam, c.yr, 1e-12);
    // An accepted conversion fixes the parameters, which turns optim_optn off, and keeps the
    // requested ratio in tstvf84.
    EXPECT_EQ(settings.optim_optn, 0);
    EXPECT_EQ(settings.tstvf84, c.T);
    // The expected ratio of the converted model is the F84 target.
    kw::startmodel(model);  // the run's model takes the converted parameters
    // This closes the circle: T went into the conversion and must come back as the expected ratio.
    // With equal frequencies, ts = 2 and yr = 1 give k = 4, transitions 0.25 + 0.25 and
    // transversions 0.5 * 0.5, so 0.5 / 0.25 = 2.
    kw::computeexpectations(model);
    EXPECT_NEAR(model.tstvratio, c.T, 1e-12);
  } else {
    // A refusal leaves the parameters and optim_optn as they were and sets tstvf84 back to 0.
    EXPECT_EQ(settings.TSparam, 7.0);
    EXPECT_EQ(settings.YRparam, 0.5);
    EXPECT_EQ(settings.optim_optn, 1);
    EXPECT_EQ(settings.tstvf84, 0.0);
  }
}

// Shared start of the refusal messages. Each refused case appends its own reason, and the text is
// compared exactly, newlines included.
const std::string f84no = "\n\n\nF84 model not possible ";

// By hand: equal frequencies, T = 2: g = 1/32, K = 1.5, ts = 2, yr = 1.
// 0.1 0.2 0.3 0.4, T = 3: g = 0.05, K = 2.928, ts = 3.55,
// yr = (3.528 / 0.6) * 0.4 / 3.328 = 2.352 / 3.328.
// A+G = 0.1, C+T = 0.9, T = 2.03: K = -0.0892, ts about 0.25, yr about 8.3.
INSTANTIATE_TEST_SUITE_P(
    Model, F84,
    testing::Values(
        F84Case{"equal frequencies", {0.25, 0.25, 0.25, 0.25}, 2.0, "", 2.0, 1.0},
        F84Case{"unequal frequencies", {0.1, 0.2, 0.3, 0.4}, 3.0, "", 3.55, 2.352 / 3.328},
        F84Case{"no purines", {0.0, 0.5, 0.0, 0.5}, 2.0,
                f84no + "(bad combination of base frequencies)\n", 0, 0},
        F84Case{"no pyrimidines", {0.5, 0.0, 0.5, 0.0}, 2.0,
                f84no + "(bad combination of base frequencies)\n", 0, 0},
        F84Case{"ratio too high", {0.25, 0.25, 0.25, 0.25}, 100.0, f84no + "(bad Ts/Tv parameter)\n",
                0, 0},
        F84Case{"Y/R ratio too high", {0.05, 0.45, 0.05, 0.45}, 2.03,
                f84no + "(bad Y/R transition parameter)\n", 0, 0}));

// ---------------------------------------------------------------- expectations

TEST(Expectations, NucleotidesAndDoubletsByHand) {
  reset();
  settings.data_optn = 0;
  settings.nuc_optn = 1;
  settings.TSparam = 2.0;
  settings.YRparam = 1.0;
  std::vector<double> q = {0.1, 0.2, 0.3, 0.4};
  kw::Model model = withfreqs(q);
  kw::startmodel(model);
  // Transversions weigh (0.1 + 0.3) * (0.2 + 0.4) = 0.24, purines times pyrimidines, which is the
  // denominator of the first ratio. The second ratio compares the pyrimidine transitions Y with
  // the purine transitions P.
  kw::computeexpectations(model);
  // k = 4, P = 0.1 * 4 * 0.3 = 0.12, Y = 4 * 0.2 * 0.4 = 0.32.
  EXPECT_NEAR(model.tstvratio, 0.44 / 0.24, 1e-12);
  EXPECT_NEAR(model.yrtsratio, 0.32 / 0.12, 1e-12);

  // Doublets with pi(xy) = q(x) q(y): with S = sum q^2 = 0.3,
  // Y = 2 q(C) q(T) S = 0.048, P = 2 q(A) q(G) S = 0.018,
  // V = 2 S (qA qC + qA qT + qG qC + qG qT) = 0.144.
  settings.nuc_optn = 0;
  // With SH_optn set, the states are the 16 doublets, so the four frequencies must be replaced
  // before startmodel runs again.
  settings.SH_optn = 1;
  std::vector<double> pi;
  // The first position is the outer loop, which puts doublet xy at index 4x + y. AC, for example,
  // lands at index 1 with 0.1 * 0.2 = 0.02.
  for (double x : q)
    for (double y : q) pi.push_back(x * y);
  model = withfreqs(pi);
  kw::startmodel(model);
  kw::computeexpectations(model);
  // A doublet transition has rate 2 * TSparam = 4, and 0.066 is Y + P = 0.048 + 0.018.
  EXPECT_NEAR(model.tstvratio, 2 * 2.0 * 0.066 / 0.144, 1e-12);
  EXPECT_NEAR(model.yrtsratio, 0.048 / 0.018, 1e-12);
}

// ---------------------------------------------------------------- rtfdata

std::vector<double> modelfreqs(void (*data)(kw::dmatrix&, double*)) {
  // Calls the table function directly, past the settings. The matrix is needed as an argument but
  // dropped, and the fixed size of 20 suits amino acid tables only.
  kw::dmatrix R = kw::new_dmatrix(20, 20);
  std::vector<double> f(20);
  data(R, f.data());
  return f;
}


// One row of the symmetry test: set is run after the reset and n is the number of states the
// chosen model then has.
struct ModelSetting {
  const char* what;
  std::function<void()> set;
  int n;
};

void nucleotides() {
  settings.data_optn = 0;
  settings.nuc_optn = 1;
  settings.SH_optn = 0;
}

// Builds the rate matrix of the model the settings select, so they must be complete before the
// call. n must match that model's number of states. Pass f to receive the frequencies too.
kw::dmatrix fill(int n, std::vector<double>* f = nullptr) {
  kw::dmatrix R = kw::new_dmatrix(n, n);
  // -1 is no possible frequency, so an entry that rtfdata fails to write shows up in the
  // comparison.
  std::vector<double> scratch(n, -1.0);
  // Leftovers of an earlier model must not survive.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) R[i][j] = 99.0;
  kw::rtfdata(kw::currentkind(), R, scratch.data(), kw::currentparameters());
  if (f != nullptr) *f = scratch;
  return R;
}

TEST(Rtfdata, SymmetricWithZeroDiagonalForEveryModel) {
  // The WAG row sets no matrix flag, because WAG is what amino acid data get when none is set.
  std::vector<ModelSetting> models = {
      {"binary", [] { settings.data_optn = 2; }, 2},
      {"HKY", [] { nucleotides(), settings.TSparam = 2.5; }, 4},
      {"TN", [] { nucleotides(), settings.TSparam = 2.5, settings.YRparam = 0.3; }, 4},
      {"GTR", [] { nucleotides(), settings.GTR_optn = 1, settings.GTR_ACrate = 0.7; }, 4},
      {"SH", [] { settings.data_optn = 0, settings.SH_optn = 1, settings.TSparam = 1.7; }, 16},
      {"Dayhoff", [] { settings.data_optn = 1, settings.Dayhf_optn = 1; }, 20},
      {"JTT", [] { settings.data_optn = 1, settings.Jtt_optn = 1; }, 20},
      {"mtREV24", [] { settings.data_optn = 1, settings.mtrev_optn = 1; }, 20},
      {"cpREV45", [] { settings.data_optn = 1, settings.cprev_optn = 1; }, 20},
      {"BLOSUM62", [] { settings.data_optn = 1, settings.blosum62_optn = 1; }, 20},
      {"VT", [] { settings.data_optn = 1, settings.vtmv_optn = 1; }, 20},
      {"WAG", [] { settings.data_optn = 1; }, 20},
  };
  for (const ModelSetting& m : models) {
    SCOPED_TRACE(m.what);
    reset();
    // Common starting values for rows that leave these parameters alone. They must come before
    // set, which overrides them in some rows.
    settings.TSparam = 2.0;
    settings.YRparam = 1.0;
    m.set();
    kw::dmatrix R = fill(m.n);
    for (int i = 0; i < m.n; i++) {
      EXPECT_EQ(R[i][i], 0.0);
      // The comparison is exact: both triangles must hold the same value, not merely close ones.
      // Walking j below i visits each pair once.
      for (int j = 0; j < i; j++) EXPECT_EQ(R[i][j], R[j][i]);
    }
  }
}

TEST(Rtfdata, NucleotideModels) {
  struct Case {
    const char* what;
    int gtr;
    double ts, yr;
    // An empty list leaves six zeros, so for HKY and TN the test also shows that the matrix is not
    // built from the GTR rates.
    double rates[6];     // GTR rates set beforehand
    double expected[6];  // R(A,C) R(A,G) R(A,T) R(C,G) R(C,T) R(G,T)
  };
  // HKY: k = 4 TS / 2; TN: k = 4 * 3 / 1.5 = 8, C-T = 0.5 k = 4.
  const Case cases[] = {
      {"HKY", 0, 2.0, 1.0, {}, {1, 4, 1, 1, 4, 1}},
      {"TN", 0, 3.0, 0.5, {}, {1, 8, 1, 1, 4, 1}},
      {"GTR", 1, 3.0, 0.5, {0.5, 2, 3, 4, 5, 6}, {0.5, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    nucleotides();
    settings.GTR_optn = c.gtr;
    settings.TSparam = c.ts;
    settings.YRparam = c.yr;
    // The pointers follow the order of rates, expected and pairs. Changing the order in one place
    // means changing it in the others.
    double* rates[6] = {&settings.GTR_ACrate, &settings.GTR_AGrate, &settings.GTR_ATrate,
                        &settings.GTR_CGrate, &settings.GTR_CTrate, &settings.GTR_GTrate};
    for (int k = 0; k < 6; k++) *rates[k] = c.rates[k];
    std::vector<double> f;
    kw::dmatrix R = fill(4, &f);
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; k++) {
      EXPECT_DOUBLE_EQ(R[pairs[k][0]][pairs[k][1]], c.expected[k]) << k;
      // rtfdata writes no setting
      EXPECT_DOUBLE_EQ(*rates[k], c.rates[k]) << k;
    }
    // HKY and TN are shown as GTR rates; GTR keeps its own.
    kw::ModelParameters p = kw::currentparameters();
    // The six rates in p are rewritten to match the model. For TN the zeros set above become 1, 8,
    // 1, 1, 4, 1, while for GTR the given rates stay.
    kw::restrictgtrrates(kw::currentkind(), p);
    for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(p.GTRrates[k], c.expected[k]) << k;
    // rtfdata starts the model with equal frequencies. 0.25 is exact in binary, so the vectors can
    // be compared without a tolerance.
    EXPECT_EQ(f, std::vector<double>(4, 0.25));
  }
}

TEST(Rtfdata, BinaryAndDoublets) {
  reset();
  settings.data_optn = 2;
  std::vector<double> f;
  kw::dmatrix R = fill(2, &f);
  EXPECT_EQ(R[0][1], 1.0);
  EXPECT_EQ(f, std::vector<double>(2, 0.5));

  reset();
  settings.data_optn = 0;
  settings.SH_optn = 1;
  // Transitions get the rate 2 * 1.5 = 3 and transversions get 1.
  settings.TSparam = 1.5;
  R = fill(16, &f);
  EXPECT_EQ(f, std::vector<double>(16, 1.0 / 16));
  // Codes 4 x first + second, A C G T = 0 1 2 3.
  struct Pair {
    int i, j;
    double r;
  };
  // Code 6 is 4 * 1 + 2 = CG and 14 is 4 * 3 + 2 = TG, so they differ in the first position alone,
  // by C-T. A pair that differs in both positions has rate 0, as no single step joins it.
  const Pair pairs[] = {
      {0, 2, 3.0},    // AA-AG: A-G transition
      {4, 12, 3.0},   // CA-TA: C-T transition
      {1, 3, 3.0},    // AC-AT: C-T transition in the second position
      {6, 14, 3.0},   // CG-TG
      {0, 1, 1.0},    // AA-AC: transversion
      {2, 6, 1.0},    // AG-CG: A-C transversion in the first position
      {7, 11, 1.0},   // CT-GT: C-G transversion
      {0, 5, 0.0},    // AA-CC: both positions differ
      {1, 4, 0.0},    // AC-CA
      {10, 15, 0.0},  // GG-TT
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(R[p.i][p.j], p.r) << p.i << "," << p.j;
    EXPECT_EQ(R[p.j][p.i], p.r) << p.i << "," << p.j;
  }
}

// Held exchangeabilities, typed from the published tables (the Dayhoff, JTT,
// mtREV24 and VT values divided by their Y-V entry), and model frequencies.
TEST(Rtfdata, AminoAcidTables) {
  struct Entry {
    int i, j;
    double r;
  };
  struct Case {
    const char* what;
    void (*data)(kw::dmatrix&, double*);
    int* flag;
    // Give the state with the lower index first, since the other triangle of U stays zero. D-R
    // breaks this order and still passes because its value is 0.
    std::vector<Entry> entries;
    std::vector<Entry> freqs;  // state, unused, frequency
  };
  const Case cases[] = {
      {"Dayhoff", kw::dyhfdata, &settings.Dayhf_optn,
       {{A, R, 27.0 / 28}, {N, D, 905.0 / 28}, {I, V, 889.0 / 28}, {D, R, 0.0}, {Y, V, 1.0}},
       {{A, 0, 0.087}, {L, 0, 0.085}, {W, 0, 0.010}}},
      {"JTT", kw::jttdata, &settings.Jtt_optn,
       {{A, R, 58.0 / 16}, {D, E, 767.0 / 16}, {I, V, 961.0 / 16}, {Y, V, 1.0}},
       {{A, 0, 0.077}, {V, 0, 0.066}}},
      {"mtREV24", kw::mtrevdata, &settings.mtrev_optn,
       {{A, R, 23.18 / 1.90}, {N, D, 794.38 / 1.90}, {I, V, 1222.94 / 1.90}, {Y, V, 1.0}},
       {{A, 0, 0.072}, {L, 0, 0.168}, {V, 0, 0.043}}},
      {"BLOSUM62", kw::blosum62data, &settings.blosum62_optn,
       {{A, R, 0.735790389698}, {F, Y, 6.747260430801}, {Y, V, 1.0}},
       {{A, 0, 0.074}, {W, 0, 0.013}}},
      {"VT", kw::vtmvdata, &settings.vtmv_optn,
       {{A, R, 1.2412691067876198}, {I, V, 14.8729334615190609}, {Y, V, 1.0}},
       {{A, 0, 0.0770764620135024}, {V, 0, 0.0669190817443274}}},
      {"WAG", kw::wagdata, &settings.wag_optn,
       {{A, R, 0.551571}, {D, E, 6.174160}, {Y, V, 0.31473}},
       {{A, 0, 0.0866279}, {V, 0, 0.0708956}}},
      {"cpREV45", kw::cprev45data, &settings.cprev_optn,
       {{A, R, 105}, {N, D, 4435}, {I, V, 4797}, {Y, V, 119}},
       {{A, 0, 0.076}, {L, 0, 0.101}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    settings.data_optn = 1;
    *c.flag = 1;
    std::vector<double> f;
    kw::dmatrix ex = fill(20, &f);
    // The data function alone writes the upper triangle only.
    kw::dmatrix U = kw::new_dmatrix(20, 20);
    std::vector<double> g(20);
    c.data(U, g.data());
    for (const Entry& e : c.entries) {
      EXPECT_DOUBLE_EQ(ex[e.i][e.j], e.r) << e.i << "," << e.j;
      EXPECT_DOUBLE_EQ(U[e.i][e.j], e.r) << e.i << "," << e.j;
      // The data function leaves this half untouched, so it keeps the zeros new_dmatrix starts
      // with. Mirroring is left to rtfdata, whose result is ex.
      EXPECT_EQ(U[e.j][e.i], 0.0);
    }
    for (const Entry& e : c.freqs) EXPECT_DOUBLE_EQ(f[e.i], e.r) << e.i;
    // The frequencies must pass through rtfdata unchanged, to the last bit and without being
    // scaled to a sum of 1.
    EXPECT_EQ(f, g);
  }
  // The published mtREV24 frequencies sum to 0.999.
  double sum = 0;
  for (double x : modelfreqs(kw::mtrevdata)) sum += x;
  EXPECT_NEAR(sum, 0.999, 1e-12);
}

TEST(Rtfdata, FirstAminoAcidFlagInOrderChoosesTheMatrix) {
  struct Case {
    // Flags set together. Each pair holds two neighbours in the order of preference, and the
    // earlier one must win. Chained, the rows fix the order Dayhoff, JTT, BLOSUM62, mtREV24,
    // cpREV45, VT, WAG.
    std::vector<int*> flags;
    double yv;  // Y-V entry of the expected matrix
    // Y-V is 1.0 in five of the matrices and cannot separate them, but their A-R entries all
    // differ.
    double ar;  // A-R entry
  };
  const Case cases[] = {
      {{&settings.Jtt_optn, &settings.Dayhf_optn}, 1.0, 27.0 / 28},
      {{&settings.blosum62_optn, &settings.Jtt_optn}, 1.0, 58.0 / 16},
      {{&settings.mtrev_optn, &settings.blosum62_optn}, 1.0, 0.735790389698},
      {{&settings.cprev_optn, &settings.mtrev_optn}, 1.0, 23.18 / 1.90},
      {{&settings.vtmv_optn, &settings.cprev_optn}, 119, 105},
      {{&settings.wag_optn, &settings.vtmv_optn}, 1.0, 1.2412691067876198},
      {{}, 0.31473, 0.551571},
  };
  for (const Case& c : cases) {
    reset();
    settings.data_optn = 1;
    for (int* f : c.flags) *f = 1;
    kw::dmatrix ex = fill(20);
    EXPECT_DOUBLE_EQ(ex[Y][V], c.yv);
    EXPECT_DOUBLE_EQ(ex[A][R], c.ar);
  }
}

// ---------------------------------------------------------------- frequencies

// A translated alignment of the given codes.
kw::Alignment codealignment(const std::vector<std::vector<int>>& codes) {
  // Rows are sequences and columns are sites. The width comes from the first row, so there must be
  // at least one row and the others must be as long.
  kw::Alignment al;
  al.Maxspc = static_cast<int>(codes.size());
  al.Maxsite = static_cast<int>(codes[0].size());
  al.Seqchar = kw::new_cmatrix(al.Maxspc, al.Maxsite);
  for (int i = 0; i < al.Maxspc; i++)
    for (int j = 0; j < al.Maxsite; j++) al.Seqchar[i][j] = static_cast<char>(codes[i][j]);
  return al;
}

TEST(Estimatebasefreqs, CountsKnownCodesAndWritesSiteFrequencies) {
  reset();
  kwtest::TempDir dir;
  nucleotides();
  settings.savesitefreqs_optn = 1;
  kw::settings.filenames.outsitefreqsname = dir.file("out.sitefreqs");
  // Code 4 is the unknown character.
  const kw::Alignment al = codealignment({{0, 1, 2, 4}, {0, 0, 3, 4}, {1, 4, 2, 2}});
  // Starts empty, so estimatebasefreqs has to size Freqtpm and Basecomp itself. The size is
  // asserted before the entries are read.
  kw::Model model;
  kwtest::Outcome o = capture([&] { kw::estimatebasefreqs(al, model); });
  EXPECT_FALSE(o.exited);
  // 9 known characters: A 3, C 2, G 3, T 1.
  ASSERT_EQ(model.Freqtpm.size(), 4u);
  const double expected[4] = {3.0 / 9, 2.0 / 9, 3.0 / 9, 1.0 / 9};
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(model.Freqtpm[i], expected[i]);
  // Counts per sequence, without the unknown character: the second row, 0 0 3 4, gives two A and
  // one T.
  const int comp[3][4] = {{1, 1, 1, 0}, {2, 0, 0, 1}, {0, 1, 2, 0}};
  for (int s = 0; s < 3; s++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(model.Basecomp[s][i], comp[s][i]) << s << "," << i;
  EXPECT_EQ(settings.Frequ_optn, 1);
  // Site frequencies are divided by the number of sequences, with unknown characters in their own
  // column. Site 2 holds C, A and an unknown, so each gets 1 / 3, whereas the overall frequencies
  // above are divided by the 9 known characters.
  EXPECT_EQ(kwtest::readfile(dir.file("out.sitefreqs")),
            "site\tA\tC\tG\tT\tother\n"
            "1\t0.6667\t0.3333\t0.0000\t0.0000\t0.0000\n"
            "2\t0.3333\t0.3333\t0.0000\t0.0000\t0.3333\n"
            "3\t0.0000\t0.0000\t0.6667\t0.3333\t0.0000\n"
            "4\t0.0000\t0.0000\t0.3333\t0.0000\t0.6667\n");
}

TEST(Estimatebasefreqs, OnlyUnknownCharactersGiveEqualFrequencies) {
  struct Case {
    const char* what;
    std::function<void()> set;
    // The number of states, which is also the code of the unknown character, being the first value
    // past the states.
    int n;
  };
  const Case cases[] = {
      {"amino acids", [] { settings.data_optn = 1; }, 20},
      {"binary", [] { settings.data_optn = 2; }, 2},
      {"doublets", [] { settings.data_optn = 0, settings.SH_optn = 1; }, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.set();
    // With no known character the total is zero and a plain division would give 0 / 0, so the
    // frequencies must fall back to 1 / n.
    const kw::Alignment al = codealignment({{c.n, c.n}, {c.n, c.n}, {c.n, c.n}, {c.n, c.n}});
    kw::Model model;
    kw::estimatebasefreqs(al, model);
    ASSERT_EQ(model.Freqtpm.size(), static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; i++) EXPECT_DOUBLE_EQ(model.Freqtpm[i], 1.0 / c.n);
    ASSERT_EQ(model.Basecomp.cols(), static_cast<std::size_t>(c.n));
    for (int s = 0; s < 4; s++)
      for (int i = 0; i < c.n; i++) EXPECT_EQ(model.Basecomp[s][i], 0);
  }
}

// ---------------------------------------------------------------- model guess

double distance2(const std::vector<double>& x, const std::vector<double>& y) {
  // The tie test compares these sums bit for bit. A tie found here is a tie for guessmodel only if
  // its own distances round the same way.
  double s = 0;
  for (int i = 0; i < 20; i++) s += (x[i] - y[i]) * (x[i] - y[i]);
  return s;
}

struct Guess {
  std::string out;
  int flags[7];  // Dayhf Jtt mtrev cprev blosum62 vtmv wag
};

// guessmodel reports through printed text and the flags in settings, so both are gathered right
// after the call. Set data_optn beforehand, because it decides what kind of guess is made.
Guess guess(const std::vector<double>& f) {
  const kw::Model model = withfreqs(f);
  Guess g;
  g.out = capture([&] { kw::guessmodel(model); }).out;
  const kw::Settings& s = settings;
  const int flags[7] = {s.Dayhf_optn,    s.Jtt_optn,  s.mtrev_optn, s.cprev_optn,
                        s.blosum62_optn, s.vtmv_optn, s.wag_optn};
  std::copy(flags, flags + 7, g.flags);
  return g;
}

const std::string nuclear = "(consists very likely of amino acids encoded on nuclear DNA)\n";
const std::string mtdna = "(consists very likely of amino acids encoded on mtDNA)\n";

TEST(Guessmodel, PicksTheModelWhoseFrequenciesTheDataHave) {
  struct Case {
    const char* what;
    void (*data)(kw::dmatrix&, double*);
    int flag;  // index into Guess::flags
    // A reference to one of the two strings at namespace level, which outlive the table.
    const std::string& out;
  };
  const Case cases[] = {
      {"Dayhoff", kw::dyhfdata, 0, nuclear}, {"JTT", kw::jttdata, 1, nuclear},
      {"mtREV24", kw::mtrevdata, 2, mtdna},  {"VT", kw::vtmvdata, 5, nuclear},
      {"WAG", kw::wagdata, 6, nuclear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    settings.data_optn = 1;
    settings.blosum62_optn = 1;  // an earlier choice is cleared
    Guess g = guess(modelfreqs(c.data));
    EXPECT_EQ(g.out, c.out);
    // Exactly one flag may be left set. The data are the model's own frequencies, so its distance
    // is zero.
    for (int k = 0; k < 7; k++) EXPECT_EQ(g.flags[k], k == c.flag ? 1 : 0) << k;
  }
}

// Frequencies exactly equally far from two models: start at their midpoint,
// pushed along the bisector away from a third model, then nudge one entry by
// single steps of the floating-point grid until the two squared distances are
// equal to the last bit.
std::vector<double> tiepoint(const std::vector<double>& a, const std::vector<double>& b,
                             const std::vector<double>& away) {
  std::vector<double> m(20), ab(20), v(20);
  for (int i = 0; i < 20; i++) {
    m[i] = (a[i] + b[i]) / 2;
    // The direction between the two models. Points equally far from both lie on the plane through
    // the midpoint at right angles to it.
    ab[i] = a[i] - b[i];
    v[i] = m[i] - away[i];
  }
  double proj = 0, norm = 0;
  for (int i = 0; i < 20; i++) proj += v[i] * ab[i], norm += ab[i] * ab[i];
  // Taking out the part of v that runs along ab keeps the shifted point on that plane, so the
  // distances stay equal apart from rounding.
  for (int i = 0; i < 20; i++) m[i] += v[i] - proj / norm * ab[i];
  for (int k = 0; k < 20; k++) {
    // Where a and b agree, moving the entry changes both distances alike and cannot close the gap.
    if (a[k] == b[k]) continue;
    std::vector<double> f = m;
    // The steps may hop back and forth over the tie without hitting it, so the search is bounded,
    // and the next entry starts afresh from m.
    for (int step = 0; step < 1000; step++) {
      double da = distance2(f, a), db = distance2(f, b);
      if (da == db) return f;
      // Move entry k towards the farther model.
      bool towardsa = da > db;
      // If a is farther and a[k] is the larger, both sides are true and the entry goes up. If b is
      // farther and b[k] is the larger, both are false, which again means up. 1.0 and 0.0 merely
      // give the direction.
      f[k] = std::nextafter(f[k], (a[k] > b[k]) == towardsa ? 1.0 : 0.0);
    }
  }
  // Fatal assertions need a void function, so this records the failure and still returns a point.
  ADD_FAILURE() << "no tie found";
  return m;
}

TEST(Guessmodel, TiesFallToTheLaterModel) {
  std::vector<double> dayhoff = modelfreqs(kw::dyhfdata), jtt = modelfreqs(kw::jttdata);
  std::vector<double> mtrev = modelfreqs(kw::mtrevdata), vt = modelfreqs(kw::vtmvdata);
  std::vector<double> wag = modelfreqs(kw::wagdata);
  struct Case {
    const char* what;
    std::vector<double> f;
    // The addresses identify the tied models, letting the loop below skip them without comparing
    // values.
    const std::vector<double>*a, *b;
    int flag;
  };
  const Case cases[] = {
      {"Dayhoff and JTT", tiepoint(dayhoff, jtt, wag), &dayhoff, &jtt, 1},
      {"VT and WAG", tiepoint(vt, wag, jtt), &vt, &wag, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two are tied and nearer than the other three.
    double d = distance2(c.f, *c.a);
    ASSERT_EQ(d, distance2(c.f, *c.b));
    // A third model at the same distance or nearer could win, and the test would then say nothing
    // about the tie.
    for (const std::vector<double>* o : {&dayhoff, &jtt, &mtrev, &vt, &wag})
      if (o != c.a && o != c.b) {
        ASSERT_GT(distance2(c.f, *o), d);
      }
    reset();
    settings.data_optn = 1;
    Guess g = guess(c.f);
    EXPECT_EQ(g.out, nuclear);
    for (int k = 0; k < 7; k++) EXPECT_EQ(g.flags[k], k == c.flag ? 1 : 0) << k;
  }
}

TEST(Guessmodel, ResetsTheModelSettingsForEveryDataType) {
  struct Case {
    int data;
    std::string out;
  };
  const Case cases[] = {
      {0, "(consists very likely of nucleotides)\n"},
      {2, "(consists very likely of binary state data)\n"},
  };
  for (const Case& c : cases) {
    reset();
    kw::Settings& s = settings;
    s.data_optn = c.data;
    // The settings start away from the values expected below, so a setting that is not reset shows
    // up.
    s.Dayhf_optn = s.mtrev_optn = s.wag_optn = 1;
    s.TSparam = 5, s.YRparam = 3, s.optim_optn = 0;
    s.HKY_optn = 0, s.GTR_optn = 1, s.TN_optn = 1, s.print_GTR_optn = 0;
    Guess g = guess({0.25, 0.25, 0.25, 0.25});
    EXPECT_EQ(g.out, c.out);
    // JTT, at index 1, is left as the chosen matrix even though the data are not amino acids.
    const int flags[7] = {0, 1, 0, 0, 0, 0, 0};
    for (int k = 0; k < 7; k++) EXPECT_EQ(g.flags[k], flags[k]) << k;
    EXPECT_EQ(s.TSparam, 2.0);
    EXPECT_EQ(s.YRparam, 1.0);
    EXPECT_EQ(s.optim_optn, 1);
    EXPECT_EQ(s.HKY_optn, 1);
    EXPECT_EQ(s.GTR_optn, 0);
    EXPECT_EQ(s.TN_optn, 0);
    EXPECT_EQ(s.print_GTR_optn, 1);
  }
}

// ---------------------------------------------------------------- doublets

TEST(Symdoublets, AveragesReverseDoublets) {
  // The pass with sym_optn at 0 is the control: nothing may change there.
  for (int sym = 0; sym <= 1; sym++) {
    SCOPED_TRACE(sym);
    reset();
    settings.data_optn = 0;
    settings.SH_optn = 1;
    settings.sym_optn = sym;
    std::vector<double> f(16);
    // 0 to 15 add up to 120, so the frequencies sum to 1. They are also all different, which makes
    // a wrong pairing visible.
    for (int i = 0; i < 16; i++) f[i] = i / 120.0;
    kw::Model model = withfreqs(f);
    model.Basecomp = kw::new_imatrix(2, 16);
    // The first row gives some odd pair sums, which shows the integer division. The second has
    // even sums, so its means are exact.
    for (int i = 0; i < 16; i++) model.Basecomp[0][i] = i, model.Basecomp[1][i] = 2 * i;
    kw::symdoublets(model);
    // Reverse pairs AC/CA 1/4, AG/GA 2/8, AT/TA 3/12, CG/GC 6/9, CT/TC 7/13, GT/TG 11/14.
    std::vector<double> fe = f;
    std::vector<int> c0(16), c1(16);
    // Expected counts start as the input, and AA, CC, GG and TT at 0, 5, 10 and 15 keep it, being
    // their own reverse.
    for (int i = 0; i < 16; i++) c0[i] = i, c1[i] = 2 * i;
    if (sym) {
      const int pairs[6][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
      const int mean0[6] = {2, 5, 7, 7, 10, 12};  // truncated halves of 5, 10, 15, 15, 20, 25
      for (int k = 0; k < 6; k++) {
        int i = pairs[k][0], j = pairs[k][1];
        // The mean of i / 120 and j / 120. For AC and CA that is (1 + 4) / 240.
        fe[i] = fe[j] = (i + j) / 240.0;
        c0[i] = c0[j] = mean0[k];
        // The mean of 2i and 2j, so AC and CA get (2 + 8) / 2 = 5.
        c1[i] = c1[j] = i + j;
      }
    }
    for (int i = 0; i < 16; i++) {
      EXPECT_DOUBLE_EQ(model.Freqtpm[i], fe[i]) << i;
      EXPECT_EQ(model.Basecomp[0][i], c0[i]) << i;
      EXPECT_EQ(model.Basecomp[1][i], c1[i]) << i;
    }
  }
}

}  // namespace
