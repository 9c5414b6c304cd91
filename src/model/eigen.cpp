#include "model/eigen.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <utility>

#include "align/datatype.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"

namespace kw {

namespace {

[[noreturn]] void internalerror(const char* code) {
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR %s TO DEVELOPERS\n\n\n", code);
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

}  // namespace

void tranprobmat(const Model& m, const ModelParameters& p, dvector& Eval, dmatrix& Evec,
                 dmatrix& Ievc) {
  eigensystem(m, p, Eval, Evec);
  luinverse(Evec, Ievc, m.tpmradix);
  checkevector(Evec, Ievc, m.tpmradix);
}

void tranprobmat(Model& m) {
  restrictgtrrates(m.kind, m.params);
  const int n = m.tpmradix;
  if (m.Eval.size() != static_cast<std::size_t>(n)) m.Eval = new_dvector(n);
  if (m.Evec.rows() != static_cast<std::size_t>(n)) m.Evec = new_dmatrix(n, n);
  if (m.Ievc.rows() != static_cast<std::size_t>(n)) m.Ievc = new_dmatrix(n, n);
  tranprobmat(m, m.params, m.Eval, m.Evec, m.Ievc);
}

void eigensystem(const Model& m, const ModelParameters& p, dvector& eval, dmatrix& evec) {
  const int n = m.tpmradix;
  dmatrix R = new_dmatrix(n, n);
  dvector f = new_dvector(n);  // the model's own frequencies are not used
  rtfdata(m.kind, R, f.data(), p);
  ratematrixeigensystem(m, R, eval, evec);
}

void ratematrixeigensystem(const Model& m, dmatrix& R, dvector& eval, dmatrix& evec) {
  const int n = m.tpmradix;
  if (settings.printrmatr_optn) {
    std::printf("Current rate matrix R :\n");
    printratematrix(stdout, m, R, 0);
    printratematrix(stdout, m, R, 1);
    std::printf("\n");
  }
  onepamratematrix(m, R);
  if (settings.printrmatr_optn) {
    std::printf("Current transition matrix Q (1 PAM normalized):\n");
    printratematrix(stdout, m, R, 0);
    printratematrix(stdout, m, R, 1);
  }

  // With Pi = diag(pi), A = Pi^(1/2) Q Pi^(-1/2) is symmetric for a
  // reversible Q: A = U D U^T gives Q = (Pi^(-1/2) U) D (U^T Pi^(1/2)).
  Eigen::VectorXd root(n);
  for (int i = 0; i < n; i++) root(i) = std::sqrt(m.Freqtpm[i]);
  Eigen::MatrixXd A(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) A(i, j) = R[i][j] * root(i) / root(j);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(A);
  if (solver.info() != Eigen::Success) internalerror("B");
  const Eigen::VectorXd& D = solver.eigenvalues();
  const Eigen::MatrixXd& U = solver.eigenvectors();
  for (int k = 0; k < n; k++) eval[k] = D(k);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < n; k++) evec[i][k] = U(i, k) / root(i);

  // Every eigenpair must satisfy Q v = lambda v (R now holds Q).
  bool fails = false;
  for (int k = 0; k < n && !fails; k++) {
    for (int i = 0; i < n && !fails; i++) {
      double qv = 0.0;
      for (int j = 0; j < n; j++) qv += R[i][j] * evec[j][k];
      if (std::fabs(qv - eval[k] * evec[i][k]) > 1e-5) fails = true;
    }
  }
  if (fails) std::printf("\nWARNING: Eigensystem doesn't satisfy eigenvalue equation!\n");
}

void onepamratematrix(const Model& md, dmatrix& m) {
  const int n = md.tpmradix;
  const double* pi = md.Freqtpm.data();
  double total = 0.0;
  dvector rowsum = new_dvector(n);
  for (int i = 0; i < n; i++) {
    double s = 0.0;
    for (int j = 0; j < n; j++) {
      m[i][j] *= pi[j];
      s += m[i][j];
    }
    rowsum[i] = s;
    total += s * pi[i];
  }
  const double b = 0.01 / total;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) m[i][j] *= b;
    m[i][i] = -b * rowsum[i];
  }
}

void luinverse(const dmatrix& a, dmatrix& inv, int n) {
  dmatrix lu = new_dmatrix(n, n);
  dvector scale = new_dvector(n);
  ivector perm = new_ivector(n);
  dvector col = new_dvector(n);

  // Implicit pivoting: each row is judged relative to its largest entry.
  for (int i = 0; i < n; i++) {
    double big = 0.0;
    for (int j = 0; j < n; j++) {
      lu[i][j] = a[i][j];
      big = std::max(big, std::fabs(a[i][j]));
    }
    if (big == 0.0) internalerror("C");
    scale[i] = 1.0 / big;
  }

  // Crout's method, column by column.
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < j; i++) {
      double sum = lu[i][j];
      for (int k = 0; k < i; k++) sum -= lu[i][k] * lu[k][j];
      lu[i][j] = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; i++) {
      double sum = lu[i][j];
      for (int k = 0; k < j; k++) sum -= lu[i][k] * lu[k][j];
      lu[i][j] = sum;
      double dum = scale[i] * std::fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; k++) std::swap(lu[imax][k], lu[j][k]);
      std::swap(scale[imax], scale[j]);
    }
    perm[j] = imax;
    if (lu[j][j] == 0.0) lu[j][j] = 1e-20;
    for (int i = j + 1; i < n; i++) lu[i][j] /= lu[j][j];
  }

  // Column j of the inverse solves LU x = e_j.
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) col[i] = (i == j) ? 1.0 : 0.0;
    int first = -1;  // first nonzero entry of the permuted right-hand side
    for (int i = 0; i < n; i++) {
      int ip = perm[i];
      double sum = col[ip];
      col[ip] = col[i];
      if (first >= 0) {
        for (int k = first; k < i; k++) sum -= lu[i][k] * col[k];
      } else if (sum != 0.0) {
        first = i;
      }
      col[i] = sum;
    }
    for (int i = n - 1; i >= 0; i--) {
      double sum = col[i];
      for (int k = i + 1; k < n; k++) sum -= lu[i][k] * col[k];
      col[i] = sum / lu[i][i];
    }
    for (int i = 0; i < n; i++) inv[i][j] = col[i];
  }
}

void checkevector(const dmatrix& evec, const dmatrix& ievc, int n) {
  bool fails = false;
  for (int i = 0; i < n && !fails; i++) {
    for (int j = 0; j < n && !fails; j++) {
      double sum = 0.0;
      for (int k = 0; k < n; k++) sum += evec[i][k] * ievc[k][j];
      double expected = (i == j) ? 1.0 : 0.0;
      if (std::fabs(sum - expected) > 1e-5) fails = true;
    }
  }
  if (fails) std::printf("\nWARNING: Inversion of eigenvector matrix not perfect!\n");
}

void printratematrix(std::FILE* fp, const Model& md, const dmatrix& m, int flag) {
  const int n = md.tpmradix;
  double total = 0.0;
  for (int i = 0; i < n; i++) {
    std::fprintf(fp, "%-10s ", int2code(i));
    double rowsum = 0.0;
    for (int j = 0; j < n; j++) {
      double x = (flag == 0) ? m[i][j] : m[i][j] * md.Freqtpm[i];
      std::fprintf(fp, "%10.5f", x);
      if (j != i) rowsum += x;
    }
    std::fprintf(fp, " row=%10.5f\n", rowsum);
    total += rowsum;
  }
  std::fprintf(fp, "off-diagonal sum = %10.5f\n", total);
}

namespace {

// P(t) for N states (0: n states, known only at run time). With N fixed, as
// for the four state spaces of the models, the compiler vectorises the loops.
template <int N>
void transitionmatrix(double* p, double t, int n, const double* Eval, const double* Evec,
                      const double* Ievc) {
  if constexpr (N > 0) n = N;
  // iexp[k][j] = Ievc[k][j] exp(Eval[k] t); local so that concurrent
  // evaluations share nothing, and fixed in size so that nothing is allocated.
  double iexp[maxtpmradix * maxtpmradix];
  for (int k = 0; k < n; k++) {
    const double e = std::exp(Eval[k] * t);
    const double* ievc = Ievc + k * n;
    double* row = iexp + k * n;
    for (int j = 0; j < n; j++) row[j] = ievc[j] * e;
  }
  // p = Evec iexp; the absolute value removes tiny negatives of rounding.
  for (int i = 0; i < n; i++) {
    const double* evec = Evec + i * n;
    double sum[maxtpmradix];
    for (int j = 0; j < n; j++) sum[j] = 0.0;
    for (int k = 0; k < n; k++) {
      const double a = evec[k];
      const double* row = iexp + k * n;
      for (int j = 0; j < n; j++) sum[j] += a * row[j];
    }
    double* prow = p + i * n;
    for (int j = 0; j < n; j++) prow[j] = std::fabs(sum[j]);
  }
}

}  // namespace

void tprobmtrx(double* p, double t, int n, const dvector& Eval, const dmatrix& Evec,
               const dmatrix& Ievc) {
  // Both matrices are n x n blocks, row after row.
  const double *e = Eval.data(), *v = Evec.data(), *w = Ievc.data();
  switch (n) {
    case 2: transitionmatrix<2>(p, t, 2, e, v, w); break;
    case 4: transitionmatrix<4>(p, t, 4, e, v, w); break;
    case 16: transitionmatrix<16>(p, t, 16, e, v, w); break;
    case 20: transitionmatrix<20>(p, t, 20, e, v, w); break;
    default: transitionmatrix<0>(p, t, n, e, v, w); break;
  }
}

}  // namespace kw
