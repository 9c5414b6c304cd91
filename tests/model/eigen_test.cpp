/*
 * Checks the path from exchangeabilities and frequencies to transition probabilities: scaling to a
 * rate matrix, eigendecomposition, inversion of the eigenvectors, and P(t) built from the three
 * results. The helpers set up a model with its frequencies and empty eigensystem, fill that
 * eigensystem through the library, and read P(t) back as a flat row-major array. The results are
 * compared with closed forms or with a Taylor-series matrix exponential that uses no eigenvectors.
 * The eigensystem lives in the model, so it must be filled before any P(t) is asked for. Other
 * tests pin the exact text of warnings, halts and matrix listings, which they read from captured
 * output.
 */
#include "model/eigen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "align/datatype.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "support.hpp"

namespace {

using kwtest::capture;

// A model of the given frequencies, with room for the eigensystem (the
// settings reset).
kw::Model usefrequencies(const std::vector<double>& pi) {
  // The settings are global and are reset here, so a test must make its own choices after this
  // call; choices made earlier would be lost.
  kwtest::defaultsettings();
  kw::Model model;
  const int n = static_cast<int>(pi.size());
  model.tpmradix = n;
  model.Freqtpm = kw::new_dvector(n);
  for (int i = 0; i < n; i++) model.Freqtpm[i] = pi[i];
  model.Eval = kw::new_dvector(n);
  model.Evec = kw::new_dmatrix(n, n);
  model.Ievc = kw::new_dmatrix(n, n);
  return model;
}

// A symmetric exchangeability matrix from its upper triangle, row by row.
kw::dmatrix exchangeabilities(int n, const std::vector<double>& upper) {
  // For n = 4 the six values land in the order 01, 02, 03, 12, 13, 23. A list that is too short
  // throws in at(), and one that is too long fails the count check after the loops. The diagonal
  // is not written.
  kw::dmatrix R = kw::new_dmatrix(n, n);
  std::size_t u = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) R[i][j] = R[j][i] = upper.at(u++);
  EXPECT_EQ(u, upper.size());
  return R;
}

// Needed because onepamratematrix overwrites its argument, while several tests want both the raw R
// and the scaled Q. The flat loop relies on the matrix keeping its elements in one contiguous
// block.
kw::dmatrix copyof(const kw::dmatrix& m) {
  kw::dmatrix c = kw::new_dmatrix(m.rows(), m.cols());
  for (std::size_t i = 0; i < m.rows() * m.cols(); i++) c.data()[i] = m.data()[i];
  return c;
}

// The eigensystem and its inverse, as the run builds them, for a given R;
// returns what was printed (nothing, when both checks pass).
std::string decompose(kw::Model& model, kw::dmatrix& R) {
  // The order is fixed: the inversion reads the Evec that the first call fills, and the check
  // multiplies both. R goes in unscaled, yet the eigenvalues are those of the 1 PAM matrix, as the
  // binary test shows with its -0.02.
  kwtest::Outcome o = capture([&] {
    kw::ratematrixeigensystem(model, R, model.Eval, model.Evec);
    kw::luinverse(model.Evec, model.Ievc, model.tpmradix);
    kw::checkevector(model.Evec, model.Ievc, model.tpmradix);
  });
  // A halt inside the library is caught by capture and shows up as a flag, so it is reported as a
  // test failure here.
  EXPECT_FALSE(o.exited);
  return o.out;
}

using Square = std::vector<double>;  // n x n, row-major

// The result is built in separate storage, so a caller may assign it back to one of the operands,
// as expm does when it squares sum.
Square product(const Square& a, const Square& b, int n) {
  Square c(n * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < n; k++)
      for (int j = 0; j < n; j++) c[i * n + j] += a[i * n + k] * b[k * n + j];
  return c;
}

// exp(Q t) by a Taylor series on Q t / 2^s, squared s times.
Square expm(const kw::dmatrix& Q, int n, double t) {
  // The norm is the largest absolute row sum of Q t, and it decides how often t is halved. For the
  // binary Q with rates 0.01 and t = 900 it is 18; eight halvings bring it to about 0.07, so s =
  // 8. At t = 0 no halving happens and the series returns the identity.
  double norm = 0.0;
  for (int i = 0; i < n; i++) {
    double row = 0.0;
    for (int j = 0; j < n; j++) row += std::fabs(Q[i][j] * t);
    norm = std::max(norm, row);
  }
  int s = 0;
  while (norm > 0.125) {
    norm /= 2.0;
    s++;
  }
  // ldexp gives 2^s exactly, so dividing by it adds no rounding error to the time step.
  const double scale = t / std::ldexp(1.0, s);
  Square x(n * n), sum(n * n, 0.0), term(n * n, 0.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) x[i * n + j] = Q[i][j] * scale;
    sum[i * n + i] = term[i * n + i] = 1.0;
  }
  // On each pass term becomes x^k / k! from the previous term, by one product and one division by
  // k. With the norm of x at most 0.125, the terms after the 25th are far below double precision.
  for (int k = 1; k <= 25; k++) {
    term = product(term, x, n);
    for (double& e : term) e /= k;
    for (int e = 0; e < n * n; e++) sum[e] += term[e];
  }
  // Undoes the halving, since exp(Q t) = exp(Q t / 2^s)^(2^s), and each squaring doubles the time
  // covered.
  for (int q = 0; q < s; q++) sum = product(sum, sum, n);
  return sum;
}

// Needs Eval, Evec and Ievc already filled, by decompose or tranprobmat. The copy has the same i *
// n + j layout as expm's result, so the two can be compared entry by entry.
Square transition(const kw::Model& model, double t) {
  const int n = model.tpmradix;
  kw::dmatrix p = kw::new_dmatrix(n, n);
  kw::tprobmtrx(p.data(), t, n, model.Eval, model.Evec, model.Ievc);
  return Square(p.data(), p.data() + n * n);
}

// Row i holds the probabilities of ending in each state after starting in state i, so it must sum
// to 1 at any time.
void expectrowsumone(const Square& p, int n, double t) {
  for (int i = 0; i < n; i++) {
    double s = std::accumulate(p.begin() + i * n, p.begin() + (i + 1) * n, 0.0);
    EXPECT_NEAR(s, 1.0, 1e-12) << "row " << i << " t " << t;
  }
}

// Runs from no change at all to near equilibrium: for the binary model exp(-0.02 * 900) is about
// 1.5e-8, so every entry of P is then almost exactly the frequency.
const double times[] = {0.0, 0.01, 0.5, 3.0, 25.0, 100.0, 900.0};

// ---------------------------------------------------------------------------
// The rate matrix

TEST(OnePamRateMatrix, BinaryWithEqualFrequenciesHasRate001) {
  kw::Model model = usefrequencies({0.5, 0.5});
  kw::dmatrix R = exchangeabilities(2, {1.0});
  kw::onepamratematrix(model, R);
  // Each off-diagonal R_ij pi_j is 0.5, and the mean rate is 0.5 * 0.5 + 0.5 * 0.5 = 0.5. Scaling
  // that to 0.01 multiplies by 0.02, which turns 0.5 into 0.01.
  EXPECT_NEAR(R[0][1], 0.01, 1e-17);
  EXPECT_NEAR(R[1][0], 0.01, 1e-17);
  EXPECT_NEAR(R[0][0], -0.01, 1e-17);
  EXPECT_NEAR(R[1][1], -0.01, 1e-17);
}

TEST(OnePamRateMatrix, ScalesRPiToMeanRate001WithZeroRowSums) {
  const std::vector<double> pi = {0.35, 0.15, 0.22, 0.28};
  kw::Model model = usefrequencies(pi);
  kw::dmatrix R = exchangeabilities(4, {1.2, 3.5, 0.7, 0.9, 5.1, 1.0});
  kw::dmatrix Q = copyof(R);
  kw::onepamratematrix(model, Q);
  // Off-diagonal Q_ij is one common multiple of R_ij pi_j.
  const double b = Q[0][1] / (R[0][1] * pi[1]);
  double meanrate = 0.0;
  for (int i = 0; i < 4; i++) {
    double rowsum = 0.0;
    for (int j = 0; j < 4; j++) {
      rowsum += Q[i][j];
      if (j != i) {
        EXPECT_NEAR(Q[i][j], b * R[i][j] * pi[j], 1e-15);
        // The mean rate weights each change by the frequency of the state it leaves, so the
        // diagonal must stay out of the sum.
        meanrate += pi[i] * Q[i][j];
      }
    }
    EXPECT_NEAR(rowsum, 0.0, 1e-15);
  }
  EXPECT_NEAR(meanrate, 0.01, 1e-15);
}

// ---------------------------------------------------------------------------
// Closed forms

TEST(TransitionProbabilities, BinaryClosedForm) {
  kw::Model model = usefrequencies({0.5, 0.5});
  kw::dmatrix R = exchangeabilities(2, {1.0});
  EXPECT_EQ(decompose(model, R), "");
  // The solver's order of eigenvalues is not part of what is tested, so they are sorted out here.
  // The matrix with rows (-0.01, 0.01) and (0.01, -0.01) has eigenvalues 0 and -0.02.
  double lo = std::min(model.Eval[0], model.Eval[1]);
  double hi = std::max(model.Eval[0], model.Eval[1]);
  EXPECT_NEAR(lo, -0.02, 1e-15);
  EXPECT_NEAR(hi, 0.0, 1e-15);
  for (double t : times) {
    Square p = transition(model, t);
    // Half of the decay towards equal frequencies: at t = 25 the exponential is exp(-0.5) = 0.607,
    // which gives a change probability of 0.197.
    const double change = 0.5 * (1.0 - std::exp(-0.02 * t));
    EXPECT_NEAR(p[1], change, 1e-14) << t;
    EXPECT_NEAR(p[2], change, 1e-14) << t;
    EXPECT_NEAR(p[0], 1.0 - change, 1e-14) << t;
    EXPECT_NEAR(p[3], 1.0 - change, 1e-14) << t;
  }
}

TEST(TransitionProbabilities, EqualRatesAndFrequenciesClosedForm) {
  kw::Model model = usefrequencies({0.25, 0.25, 0.25, 0.25});
  kw::dmatrix R = exchangeabilities(4, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(decompose(model, R), "");
  for (double t : times) {
    Square p = transition(model, t);
    // With equal rates each off-diagonal entry of Q is 0.01 / 3, so the non-zero eigenvalue is
    // -4/3 * 0.01. At t = 100 e is 0.264, giving 0.448 on the diagonal and 0.184 elsewhere.
    const double e = std::exp(-4.0 / 3.0 * 0.01 * t);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
        EXPECT_NEAR(p[i * 4 + j], i == j ? 0.25 + 0.75 * e : 0.25 - 0.25 * e, 1e-14)
            << i << j << " t " << t;
  }
}

// ---------------------------------------------------------------------------
// Unequal frequencies against an independent matrix exponential

struct ModelCase {
  const char* name;
  std::vector<double> pi;
  std::vector<double> upper;  // exchangeabilities above the diagonal
  // GoogleTest finds this through argument-dependent lookup and shows the case by its name instead
  // of dumping its bytes.
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<double> normalised(std::vector<double> v) {
  double s = std::accumulate(v.begin(), v.end(), 0.0);
  for (double& x : v) x /= s;
  return v;
}

// 16 doublets: 0 for two changes, 2 TSparam (TSparam 2.5) for one transition, 1 for one transversion.
ModelCase doubletcase() {
  ModelCase c{"doublets", {}, {}};
  // Gives positive and uneven weights, starting 1.0, 3.1, 5.2. The 0.1 * i part keeps the pattern
  // of period 5 from repeating a frequency exactly.
  for (int i = 0; i < 16; i++) c.pi.push_back(1.0 + (i * 7) % 5 + 0.1 * i);
  c.pi = normalised(c.pi);
  auto transition = [](int a, int b) { return (a ^ b) == 2; };  // A-G or C-T
  for (int i = 0; i < 16; i++)
    for (int j = i + 1; j < 16; j++) {
      // A doublet is numbered 4 * first + second. States 1 and 3 are (0,1) and (0,3): only the
      // second position differs, and 1 ^ 3 = 2, so the entry is 5. States 0 and 5 differ in both
      // positions and get 0. Since j > i, at least one position differs, so the last branch is a
      // change in the second one.
      int a1 = i / 4, a2 = i % 4, b1 = j / 4, b2 = j % 4;
      if (a1 != b1 && a2 != b2)
        c.upper.push_back(0.0);
      else if (a1 != b1)
        c.upper.push_back(transition(a1, b1) ? 5.0 : 1.0);
      else
        c.upper.push_back(transition(a2, b2) ? 5.0 : 1.0);
    }
  return c;
}

// 20 states with uneven exchangeabilities; one frequency at the floor 0.0001.
ModelCase twentycase() {
  ModelCase c{"twenty states", {}, {}};
  // State 17 enters as 0 so that it takes no part in the scaling. The other 19 are scaled to sum
  // to 0.9999, and setting state 17 to 0.0001 afterwards completes the total of 1.
  for (int i = 0; i < 20; i++) c.pi.push_back(i == 17 ? 0.0 : 0.02 + 0.003 * ((i * 11) % 17));
  double rest = 1.0 - 0.0001;
  double s = std::accumulate(c.pi.begin(), c.pi.end(), 0.0);
  for (double& x : c.pi) x *= rest / s;
  c.pi[17] = 0.0001;
  for (int i = 0; i < 20; i++)
    for (int j = i + 1; j < 20; j++) c.upper.push_back(0.05 + ((3 * i + 5 * j + i * j) % 13) * 0.7);
  return c;
}

// The triangle lists run in the order used by exchangeabilities, so with four states the second
// and fifth values belong to the pairs 0-2 and 1-3, the two transitions.
const ModelCase modelcases[] = {
    // HKY with TSparam 2, YRparam 1: k = 4
    {"HKY", {0.1, 0.2, 0.3, 0.4}, {1, 4, 1, 1, 4, 1}},
    {"GTR", {0.35, 0.15, 0.22, 0.28}, {1.2, 3.5, 0.7, 0.9, 5.1, 1.0}},
    {"binary", {0.7, 0.3}, {1.0}},
    {"three states", {0.5, 0.3, 0.2}, {1.0, 2.0, 0.5}},
    doubletcase(),
    twentycase(),
};

// Holds no state of its own; each test body below runs once for each entry of modelcases and
// builds a fresh model.
class UnequalFrequencies : public testing::TestWithParam<ModelCase> {};

TEST_P(UnequalFrequencies, MatchesMatrixExponential) {
  const ModelCase& c = GetParam();
  const int n = static_cast<int>(c.pi.size());
  kw::Model model = usefrequencies(c.pi);
  kw::dmatrix R = exchangeabilities(n, c.upper);
  kw::dmatrix Q = copyof(R);
  // The reference shares only the scaling step with the code under test. From here on expm works
  // from Q alone, while the other route goes through the eigensystem of R.
  kw::onepamratematrix(model, Q);
  EXPECT_EQ(decompose(model, R), "");

  for (double t : times) {
    Square p = transition(model, t);
    Square ref = expm(Q, n, t);
    for (int e = 0; e < n * n; e++) EXPECT_NEAR(p[e], ref[e], 1e-12) << e << " t " << t;
    expectrowsumone(p, n, t);
    // At time zero the exponentials are all 1, so P is just the product of the eigenvector matrix
    // and its inverse, and any error in the inversion shows directly.
    if (t == 0.0) {
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) EXPECT_NEAR(p[i * n + j], i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

TEST_P(UnequalFrequencies, EigensystemOfReversibleModel) {
  const ModelCase& c = GetParam();
  const int n = static_cast<int>(c.pi.size());
  kw::Model model = usefrequencies(c.pi);
  kw::dmatrix R = exchangeabilities(n, c.upper);
  EXPECT_EQ(decompose(model, R), "");
  // Eigenvalues are real, at most 0, and 0 is one of them.
  double top = -1.0;
  for (int k = 0; k < n; k++) {
    // The zero eigenvalue may come out of the solver slightly positive, hence a small allowance
    // instead of a strict bound at 0.
    EXPECT_LE(model.Eval[k], 1e-15);
    top = std::max(top, model.Eval[k]);
  }
  EXPECT_NEAR(top, 0.0, 1e-15);
  // For a reversible Q with orthonormal U, the inverse of Pi^(-1/2) U is
  // U^T Pi^(1/2) = Evec^T Pi.
  for (int k = 0; k < n; k++)
    for (int j = 0; j < n; j++) EXPECT_NEAR(model.Ievc[k][j], model.Evec[j][k] * c.pi[j], 1e-10);
}

TEST_P(UnequalFrequencies, OneMatrixPerRateCategory) {
  const ModelCase& c = GetParam();
  const int n = static_cast<int>(c.pi.size());
  kw::Model model = usefrequencies(c.pi);
  kw::dmatrix R = exchangeabilities(n, c.upper);
  kw::dmatrix Q = copyof(R);
  kw::onepamratematrix(model, Q);
  EXPECT_EQ(decompose(model, R), "");
  // The four rates average 1, so the times are spread around 7.5, from 0.75 to 15.75, and all of
  // them use one eigensystem.
  const double rates[] = {0.1, 0.6, 1.2, 2.1};
  // Each call gets a pointer to the first row of one layer and writes n * n values through it, so
  // a layer must be contiguous. All four layers are filled before any is checked, so a write that
  // ran into a neighbouring layer would be noticed.
  kw::dcube ltprobr = kw::new_dcube(4, n, n);
  const double t = 7.5;
  for (int cat = 0; cat < 4; cat++)
    kw::tprobmtrx(ltprobr[cat][0], t * rates[cat], n, model.Eval, model.Evec, model.Ievc);
  for (int cat = 0; cat < 4; cat++) {
    Square ref = expm(Q, n, t * rates[cat]);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) EXPECT_NEAR(ltprobr[cat][i][j], ref[i * n + j], 1e-12) << cat;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, UnequalFrequencies, testing::ValuesIn(modelcases),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in test
                           // names, so "three states" becomes "three_states".
                           std::string s = info.param.name;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

// ---------------------------------------------------------------------------
// The whole set-up from the model settings

struct SettingsCase {
  const char* name;
  void (*choose)();           // the model settings
  std::vector<double> pi;
  std::vector<double> upper;  // its exchangeabilities, written out here; empty: the
                              // published table, taken from the model module
};

const SettingsCase settingscases[] = {
    {"Tamura-Nei", [] {
       // These values lead to 12 / 1.7 = 7.06 for pair 0-2 and 0.7 times that, 4.94, for pair 1-3.
       // Their mean is 6, twice TSparam, and their ratio is YRparam.
       kw::settings.TSparam = 3.0;
       kw::settings.YRparam = 0.7;
     },
     {0.1, 0.2, 0.3, 0.4},
     {1, 12.0 / 1.7, 1, 1, 0.7 * 12.0 / 1.7, 1}},
    {"SH doublets", [] {
       kw::settings.SH_optn = 1;
       kw::settings.TSparam = 2.5;
     },
     doubletcase().pi, doubletcase().upper},
    {"WAG", [] { kw::settings.data_optn = 1; }, twentycase().pi, {}},
};

TEST(TranProbMat, BuildsTheEigensystemOfTheModelInForce) {
  for (const SettingsCase& c : settingscases) {
    const int n = static_cast<int>(c.pi.size());
    kw::Model model = usefrequencies(c.pi);
    // Each case sets only the options it needs, so the options that select a model are cleared
    // first.
    kw::settings.data_optn = 0;
    kw::settings.SH_optn = 0;
    kw::settings.GTR_optn = 0;
    kw::settings.Dayhf_optn = kw::settings.Jtt_optn = kw::settings.mtrev_optn = 0;
    kw::settings.cprev_optn = kw::settings.blosum62_optn = kw::settings.vtmv_optn = 0;
    // Must come after both usefrequencies and the clearing above, since either would undo the
    // choice.
    c.choose();
    // Every matrix below is sized by n, so a model with another number of states must not go on;
    // the assertion leaves the whole test.
    ASSERT_EQ(kw::gettpmradix(), n) << c.name;

    kw::dmatrix Q = kw::new_dmatrix(n, n);
    if (c.upper.empty()) {
      // rtfdata needs somewhere to put frequencies, but f is not read afterwards: the model keeps
      // those of the case.
      std::vector<double> f(n);
      kw::rtfdata(kw::currentkind(), Q, f.data(), kw::currentparameters());
    } else {
      Q = exchangeabilities(n, c.upper);
    }
    kw::onepamratematrix(model, Q);

    kw::startmodel(model);
    // No exchangeabilities are handed over here. tranprobmat has to derive them from the settings,
    // so agreement with expm covers the choice of model as well as the decomposition.
    kwtest::Outcome o = capture([&] { kw::tranprobmat(model); });
    EXPECT_FALSE(o.exited) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    for (double t : {0.0, 2.0, 40.0, 600.0}) {
      Square p = transition(model, t);
      Square ref = expm(Q, n, t);
      for (int e = 0; e < n * n; e++) EXPECT_NEAR(p[e], ref[e], 1e-12) << c.name << " t " << t;
    }
  }
}

// ---------------------------------------------------------------------------
// Checks and their warnings

TEST(Eigensystem, WarnsOnceWhenTheEigenEquationFails) {
  // A non-reversible rate matrix: the symmetric decomposition cannot fit it.
  kw::Model model = usefrequencies({0.2, 0.3, 0.5});
  // Filled by hand because exchangeabilities can only make symmetric matrices. Reversibility fails
  // already for the first pair: 0.2 * 1 * 0.3 = 0.06 one way against 0.3 * 4 * 0.2 = 0.24 the
  // other.
  kw::dmatrix R = kw::new_dmatrix(3, 3);
  R[0][1] = 1.0;
  R[1][0] = 4.0;
  R[0][2] = 2.0;
  R[2][0] = 0.5;
  R[1][2] = 3.0;
  R[2][1] = 1.0;
  kwtest::Outcome o = capture([&] { kw::ratematrixeigensystem(model, R, model.Eval, model.Evec); });
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.out, "\nWARNING: Eigensystem doesn't satisfy eigenvalue equation!\n");
}

TEST(Eigensystem, SolverFailureIsErrorB) {
  kw::Model model = usefrequencies({0.25, 0.25, 0.25, 0.25});
  // The last value goes to R[2][3] and R[3][2]. The NaN spreads through the arithmetic, and the
  // run is expected to halt instead of returning an eigensystem.
  kw::dmatrix R = exchangeabilities(4, {1, 1, 1, 1, 1, NAN});
  kwtest::Outcome o = capture([&] { kw::ratematrixeigensystem(model, R, model.Eval, model.Evec); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n\nHALT: PLEASE REPORT ERROR B TO DEVELOPERS\n\n\n");
}

TEST(CheckEvector, WarnsOnceUnlessTheProductIsTheIdentity) {
  // b is the exact inverse of a, with both lower left entries left as allocated: 2 * -0.125 + 1 *
  // 0.25 = 0 and 4 * 0.25 = 1.
  kw::dmatrix a = kw::new_dmatrix(2, 2), b = kw::new_dmatrix(2, 2);
  a[0][0] = 2.0;
  a[0][1] = 1.0;
  a[1][1] = 4.0;
  b[0][0] = 0.5;
  b[0][1] = -0.125;
  b[1][1] = 0.25;
  EXPECT_EQ(capture([&] { kw::checkevector(a, b, 2); }).out, "");
  const std::string warning = "\nWARNING: Inversion of eigenvector matrix not perfect!\n";
  // In the product b a the shift is multiplied by a[1][1] = 4, hence 8e-5; in a b it would be
  // multiplied by 2 and give 4e-5.
  b[0][1] = -0.125 + 2e-5;  // off-diagonal 8e-5 away
  EXPECT_EQ(capture([&] { kw::checkevector(a, b, 2); }).out, warning);
  // Restored first, so that the diagonal is the only thing wrong in the next check.
  b[0][1] = -0.125;
  b[1][1] = 0.25 + 4e-6;  // diagonal 1.6e-5 away
  EXPECT_EQ(capture([&] { kw::checkevector(a, b, 2); }).out, warning);
  b[1][1] = 0.25 + 2e-6;  // 8e-6: within tolerance
  EXPECT_EQ(capture([&] { kw::checkevector(a, b, 2); }).out, "");
}

// ---------------------------------------------------------------------------
// Inversion

kw::dmatrix square(int n, const std::vector<double>& entries) {
  // A short list throws in at(), while surplus values are ignored.
  kw::dmatrix m = kw::new_dmatrix(n, n);
  for (int e = 0; e < n * n; e++) m.data()[e] = entries.at(e);
  return m;
}

struct InverseCase {
  const char* name;
  std::vector<double> a, inverse;  // inverses worked out by hand (adjugate / determinant)
};

// The second matrix has 0 in its top left corner, so elimination must exchange rows before it can
// divide. Its determinant is -2 and the first cofactor is 9, which gives the leading -4.5.
const InverseCase inversecases[] = {
    {"det 9", {4, 7, 2, 3, 6, 1, 2, 5, 3},
     {13.0 / 9, -11.0 / 9, -5.0 / 9, -7.0 / 9, 8.0 / 9, 2.0 / 9, 3.0 / 9, -6.0 / 9, 3.0 / 9}},
    {"zero first pivot", {0, 1, 2, 1, 0, 3, 4, -3, 8}, {-4.5, 7, -1.5, -2, 4, -1, 1.5, -2, 0.5}},
};

TEST(LuInverse, HandCheckedThreeByThree) {
  for (const InverseCase& c : inversecases) {
    kw::dmatrix a = square(3, c.a), inv = kw::new_dmatrix(3, 3);
    kw::luinverse(a, inv, 3);
    for (int e = 0; e < 9; e++) {
      EXPECT_NEAR(inv.data()[e], c.inverse[e], 1e-14) << c.name << " entry " << e;
      // Compared exactly, because the input must not be touched: decompose uses Evec again after
      // inverting it, both in the check and later for P(t).
      EXPECT_EQ(a.data()[e], c.a[e]) << c.name << ": input changed";
    }
  }
}

TEST(LuInverse, ZeroRowIsErrorC) {
  // A row of zeros makes the matrix singular, so there is no inverse to return and the run must
  // halt with status 1.
  kw::dmatrix a = square(3, {1, 2, 3, 0, 0, 0, 4, 5, 6}), inv = kw::new_dmatrix(3, 3);
  kwtest::Outcome o = capture([&] { kw::luinverse(a, inv, 3); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n\nHALT: PLEASE REPORT ERROR C TO DEVELOPERS\n\n\n");
}

// ---------------------------------------------------------------------------
// Listing of R and Q

TEST(PrintRateMatrix, BinaryModelListsRThenNormalisedQ) {
  kw::Model model = usefrequencies({0.5, 0.5});
  kw::settings.data_optn = 2;
  // Makes ratematrixeigensystem print both matrices on its way; without it the other tests expect
  // no output.
  kw::settings.printrmatr_optn = 1;
  kw::dmatrix R = exchangeabilities(2, {1.0});
  kwtest::Outcome o = capture([&] { kw::ratematrixeigensystem(model, R, model.Eval, model.Evec); });
  // Each matrix appears twice, first as it is and then with row i multiplied by pi_i, so 1.0
  // becomes 0.5 and 0.01 becomes 0.005. The row sums leave out the diagonal, which is why they are
  // positive for Q.
  EXPECT_EQ(o.out,
            "Current rate matrix R :\n"
            "0             0.00000   1.00000 row=   1.00000\n"
            "1             1.00000   0.00000 row=   1.00000\n"
            "off-diagonal sum =    2.00000\n"
            "0             0.00000   0.50000 row=   0.50000\n"
            "1             0.50000   0.00000 row=   0.50000\n"
            "off-diagonal sum =    1.00000\n"
            "\n"
            "Current transition matrix Q (1 PAM normalized):\n"
            "0            -0.01000   0.01000 row=   0.01000\n"
            "1             0.01000  -0.01000 row=   0.01000\n"
            "off-diagonal sum =    0.02000\n"
            "0            -0.00500   0.00500 row=   0.00500\n"
            "1             0.00500  -0.00500 row=   0.00500\n"
            "off-diagonal sum =    0.01000\n");
}

TEST(PrintRateMatrix, SecondFormOfQSumsToTheMeanRate) {
  kw::Model model = usefrequencies({0.1, 0.2, 0.3, 0.4});
  kw::settings.data_optn = 0;
  kw::dmatrix Q = exchangeabilities(4, {1, 4, 1, 1, 4, 1});
  kw::onepamratematrix(model, Q);
  kwtest::Outcome o = capture([&] { kw::printratematrix(stdout, model, Q, 1); });
  // Rows are labelled with the nucleotide letters; the total is 0.01.
  EXPECT_EQ(o.out.substr(0, 11), "A          ");
  EXPECT_NE(o.out.find("\nT          "), std::string::npos);
  // The listing ends with the weighted form, whose off-diagonal sum is the mean rate fixed by
  // onepamratematrix.
  EXPECT_TRUE(o.out.ends_with("off-diagonal sum =    0.01000\n")) << o.out;
}

}  // namespace
