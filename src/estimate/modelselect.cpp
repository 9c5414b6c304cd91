#include "estimate/modelselect.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "estimate/jointfit.hpp"
#include "estimate/parameters.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/nj.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/treeout.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "parallel/executor.hpp"

namespace kw {

namespace {

const char* const nucleotidenames[6] = {"JC", "F81", "K2P", "HKY", "TN", "GTR"};
const char* const aminoacidnames[7] = {"Dayhoff", "JTT", "mtREV", "Blosum62", "VT", "WAG", "cpREV"};

// The exchangeabilities free in each nucleotide model.
constexpr int nucleotiderates[6] = {0, 0, 1, 1, 2, 5};

// The settings for candidate c (the rest of the run goes on under the
// chosen one): the model, the frequencies, the rate model, and every free
// parameter to be estimated from its starting value.
void applycandidate(const ModelCandidate& c) {
  Settings& s = settings;
  if (s.data_optn == 0) {
    s.nuc_optn = 1;
    s.SH_optn = 0;
    s.HKY_optn = c.model <= 3;
    s.TN_optn = c.model == 4;
    s.GTR_optn = c.model == 5;
    s.tstvf84 = 0.0;
    s.optim_optn = c.model >= 2 && c.model <= 4;
    for (int& k : s.GTRrate_optim) k = c.model == 5;
    s.print_GTR_optn = c.model != 5;
  } else if (s.data_optn == 1) {
    int* flags[7] = {&s.Dayhf_optn,      &s.Jtt_optn,   &s.mtrev_optn, &s.blosum62_optn,
                     &s.vtmv_optn, &s.wag_optn, &s.cprev_optn};
    for (int i = 0; i < 7; i++) *flags[i] = i == c.model;
    s.auto_aamodel = 0;
  }
  // Equal and model frequencies are used as the model defines them, not
  // pulled apart where equal: the data's are those the run conditioned.
  s.Frequ_optn = c.datafreqs;
  const bool invariable = c.rates == 1 || c.rates == 3;
  const bool gamma = c.rates >= 2;
  s.rhetmode = gamma ? (invariable ? 3 : 1) : (invariable ? 2 : 0);
  s.numcats = gamma ? c.ncat : 1;
  s.grate_optim = gamma;
  s.fracinv_optim = invariable;
}

// The model of candidate c: its kind, its frequencies (the data's, equal
// ones, or those of the amino-acid table), and its eigensystem and rates
// for the parameters p.
Model candidatemodel(const ModelCandidate& c, const Model& run, const ModelParameters& p) {
  Model m;
  m.kind = run.kind;
  if (run.kind.data_optn == 0) {
    m.kind.SH_optn = 0;
    m.kind.GTR_optn = c.model == 5;
  } else if (run.kind.data_optn == 1) {
    m.kind.aamodel = c.model;
  }
  m.kind.numcats = c.rates >= 2 ? c.ncat : 1;
  const int n = run.tpmradix;
  m.tpmradix = n;
  m.Freqtpm = new_dvector(n);
  if (c.datafreqs) {
    std::copy(run.Freqtpm.data(), run.Freqtpm.data() + n, m.Freqtpm.data());
  } else if (run.kind.data_optn == 1) {
    dmatrix R = new_dmatrix(n, n);
    rtfdata(m.kind, R, m.Freqtpm.data(), p);
  } else {
    std::fill(m.Freqtpm.data(), m.Freqtpm.data() + n, 1.0 / n);
  }
  m.params = p;
  m.Eval = new_dvector(n);
  m.Evec = new_dmatrix(n, n);
  m.Ievc = new_dmatrix(n, n);
  tranprobmat(m, p, m.Eval, m.Evec, m.Ievc);
  updaterates(m.Rates, m.kind.numcats, p.Geta, p.fracinv);
  return m;
}

// The starting values of candidate c, from the run's parameters run:
// nucleotide models start at TSparam 2 (0.5, transitions as fast as
// transversions, for JC69 and F81), YRparam 1 (0.9 for TN) and GTR rates 1
// (those of TSparam and YRparam for the restricted models); +G at
// eta 0.5 (else 0.05, unused), +I at 0.
ModelParameters startparameters(const ModelCandidate& c, int data_optn, ModelParameters run) {
  ModelParameters p = run;
  if (data_optn == 0) {
    p.TSparam = c.model <= 1 ? 0.5 : 2.0;
    p.YRparam = c.model == 4 ? 0.9 : 1.0;
    std::fill(p.GTRrates, p.GTRrates + 6, 1.0);
    if (c.model != 5) {
      const double k = 4.0 * p.TSparam / (p.YRparam + 1.0);
      p.GTRrates[1] = k;
      p.GTRrates[4] = p.YRparam * k;
    }
  }
  p.Geta = c.rates >= 2 ? 0.5 : 0.05;
  p.fracinv = 0.0;
  return p;
}

// The parameters candidate c leaves to the data, within the bounds of the
// estimation on the site patterns sites.
std::vector<FreeParameter> freeparametersof(const ModelCandidate& c, int data_optn,
                                            const SitePatterns& sites) {
  std::vector<FreeParameter> out;
  if (data_optn == 0 && c.model >= 2 && c.model <= 4) {
    out.push_back(tsparameter());
    if (c.model == 4) out.push_back(yrparameter());
  }
  if (data_optn == 0 && c.model == 5)
    for (int k = 0; k < 5; k++) out.push_back(gtrparameter(k));
  if (c.rates == 1 || c.rates == 3)
    out.push_back(fractionparameter(std::min(sites.fracinvsites, 0.99)));
  if (c.rates >= 2) out.push_back(shapeparameter());
  return out;
}

// Passes over the lengths in a fit's rounds: they need only follow the
// parameters, which move again in the next round.
constexpr int ROUNDPASSES = 2;

// What a fit hands on to the next: the fits of each rate model before it
// and their branch lengths (external then internal), and the lengths of the
// last fit.
struct WarmStart {
  std::vector<double> latest;
  std::vector<double> lengths[4];                                  // per rate model
  const CandidateFit* last[4] = {nullptr, nullptr, nullptr, nullptr};  // per rate model
  const CandidateFit* lastof(int rates, const ModelCandidate& c) const {
    const CandidateFit* f = last[rates];
    return f != nullptr && f->candidate.model == c.model && f->candidate.datafreqs == c.datafreqs
               ? f
               : nullptr;
  }
};

// The starting values of candidate c from the fits before it: the
// transition parameters and GTR rates of the same substitution model (else
// the transition parameters of the last fit of the same rate model, where
// its model has them, and for GTR the rates of its HKY or TN), the shape and the fraction of the last fit of the
// same rate model (+I+G, the first time: the +G shape and the +I fraction
// halved, as the Gamma takes over part of the variation).
void warmparameters(ModelParameters& p, const ModelCandidate& c, int data_optn,
                    const WarmStart& w) {
  const CandidateFit* prev = nullptr;
  for (int r = 0; r < 4; r++)
    if (w.lastof(r, c) != nullptr) prev = w.lastof(r, c);
  const CandidateFit* rate = w.last[c.rates];
  if (prev != nullptr && (prev->candidate.model >= 2 || data_optn != 0)) {
    p.TSparam = prev->TSparam;
    p.YRparam = prev->YRparam;
    std::copy(prev->GTRrates, prev->GTRrates + 6, p.GTRrates);
  } else if (prev == nullptr && data_optn == 0 && c.model >= 2 && c.model <= 4 &&
             rate != nullptr && rate->candidate.model >= 2) {
    p.TSparam = rate->TSparam;
    if (c.model == 4 && rate->candidate.model == 4) p.YRparam = rate->YRparam;
  } else if (prev == nullptr && data_optn == 0 && c.model == 5 && rate != nullptr &&
             rate->candidate.model >= 2 && rate->candidate.model <= 4) {
    // GTR from the transition rates of HKY or TN (the transversions 1)
    const double yr = rate->candidate.model == 4 ? rate->YRparam : 1.0;
    const double k = 4.0 * rate->TSparam / (yr + 1.0);
    const double r[6] = {1.0, k, 1.0, 1.0, yr * k, 1.0};
    std::copy(r, r + 6, p.GTRrates);
  }
  const CandidateFit* inv = w.last[1];
  const CandidateFit* gamma = w.last[2];
  if (c.rates == 1 && inv != nullptr) p.fracinv = inv->fracinv;
  if (c.rates == 3) {
    if (rate != nullptr)
      p.fracinv = rate->fracinv, p.Geta = rate->Geta;
    else if (inv != nullptr)
      p.fracinv = 0.5 * inv->fracinv;
  }
  if (c.rates == 2 && gamma != nullptr) p.Geta = gamma->Geta;
  if (c.rates == 3 && rate == nullptr && gamma != nullptr) p.Geta = gamma->Geta;
}

// Fits the candidate on the tree of treefile by maximum likelihood: all its
// free parameters jointly with the lengths (fitrounds).
// What the fits share: the run's model (the data's frequencies) and
// parameters, its distances, and the file of the tree.
struct FitInputs {
  const Model& run;
  const ModelParameters& runparams;
  const dmatrix& D;
  std::FILE* treefile;
};

CandidateFit fitcandidate(Workspace& ws, const ModelCandidate& c, const FitInputs& in,
                          WarmStart& warm, const CandidateFit* from = nullptr) {
  const int data_optn = in.run.kind.data_optn;
  ModelParameters p = startparameters(c, data_optn, in.runparams);
  const Model m = candidatemodel(c, in.run, p);
  warmparameters(p, c, data_optn, warm);
  if (from != nullptr) {
    // the optimum of a nested candidate, as the start of this one: +I with
    // the Gamma nearly flat (alpha 99), or +G without invariable sites
    p.TSparam = from->TSparam;
    p.YRparam = from->YRparam;
    std::copy(from->GTRrates, from->GTRrates + 6, p.GTRrates);
    const bool inv = from->candidate.rates == 1;
    p.fracinv = inv ? from->fracinv : 0.0;
    p.Geta = inv ? 0.01 : from->Geta;
  }
  const dmatrix& D = in.D;
  // The run's distances give the least-squares lengths the search starts
  // from; the ML lengths do not depend on them.
  usecontext(ws, makecontext(m, p, D, EigenSource::model, ws.ctx().sites));
  std::rewind(in.treefile);
  readusertree(ws, in.treefile, 0);
  Tree& t = *ws.Ctree;
  const int branches = ws.Numspc + ws.Numibrnch;
  // the lengths of the nested candidate, of the last fit of the same rate
  // model, or of the last fit, optimised for this candidate
  const std::vector<double>& start = from != nullptr ? warm.lengths[from->candidate.rates]
                                     : !warm.lengths[c.rates].empty() ? warm.lengths[c.rates]
                                                                      : warm.latest;
  const bool cold = start.size() != static_cast<std::size_t>(branches);
  usecontext(ws, makecontext(m, p, D, EigenSource::model, ws.ctx().sites));
  if (cold) {
    usertree_alklhd(ws, 0);  // least squares
  } else {
    for (int i = 0; i < branches; i++) {
      Node* x = i < ws.Numspc ? t.ebrnchp[i] : t.ibrnchp[i - ws.Numspc];
      x->length = x->opposite->length = start[i];
    }
  }
  const std::vector<FreeParameter> free = freeparametersof(c, data_optn, ws.ctx().sites);
  double lnl = optlkl(ws, t, free.empty() ? 100 : ROUNDPASSES);
  lnl = fitrounds(ws, m, p, free, D, lnl, ROUNDPASSES, 1e-6);
  std::vector<double>& kept = warm.lengths[c.rates];
  kept.resize(static_cast<std::size_t>(branches));
  for (int i = 0; i < ws.Numspc; i++) kept[i] = t.ebrnchp[i]->length;
  for (int i = 0; i < ws.Numibrnch; i++) kept[ws.Numspc + i] = t.ibrnchp[i]->length;
  warm.latest = kept;
  CandidateFit fit;
  fit.candidate = c;
  fit.name = candidatename(c, data_optn);
  fit.lnl = lnl;
  fit.k = freeparameters(c, data_optn, ws.ctx().sites.Maxspc);
  fit.TSparam = p.TSparam;
  fit.YRparam = p.YRparam;
  fit.fracinv = p.fracinv;
  fit.Geta = p.Geta;
  std::copy(p.GTRrates, p.GTRrates + 6, fit.GTRrates);
  fit.lengths = kept;
  return fit;
}

double criterionvalue(const CandidateFit& f, int criterion) {
  return criterion == MSAIC ? f.aic : criterion == MSAICC ? f.aicc : f.bic;
}

}  // namespace

const char* criterionname(int criterion) {
  return criterion == MSAIC ? "AIC" : criterion == MSAICC ? "AICc" : "BIC";
}

std::vector<ModelCandidate> modelcandidates(int data_optn, int ncat) {
  std::vector<ModelCandidate> out;
  auto add = [&](int m, bool f) {
    for (int r = 0; r < 4; r++) out.push_back({m, f, r, r >= 2 ? ncat : 1});
  };
  if (data_optn == 0) {
    for (int m = 0; m < 6; m++) add(m, m != 0 && m != 2);
  } else if (data_optn == 1) {
    for (int m = 0; m < 7; m++) {
      add(m, false);
      add(m, true);
    }
  } else {
    add(0, false);
    add(0, true);
  }
  return out;
}

std::string candidatename(const ModelCandidate& c, int data_optn) {
  std::string name = data_optn == 0 ? nucleotidenames[c.model]
                     : data_optn == 1 ? aminoacidnames[c.model]
                                      : "JC2";
  if (c.datafreqs) name += "+F";
  if (c.rates == 1 || c.rates == 3) name += "+I";
  if (c.rates >= 2) name += "+G" + std::to_string(c.ncat);
  return name;
}

int freeparameters(const ModelCandidate& c, int data_optn, int n) {
  int k = 2 * n - 3;
  if (c.datafreqs) k += data_optn == 0 ? 3 : data_optn == 1 ? 19 : 1;
  if (data_optn == 0) k += nucleotiderates[c.model];
  if (c.rates == 1 || c.rates == 3) k++;
  if (c.rates >= 2) k++;
  return k;
}

void rankfits(ModelSelection& ms) {
  const double n = ms.sites;
  for (CandidateFit& f : ms.fits) {
    f.aic = 2.0 * f.k - 2.0 * f.lnl;
    f.bic = f.k * std::log(n) - 2.0 * f.lnl;
    if (n - f.k - 1 > 0) {
      f.aicc = f.aic + 2.0 * f.k * (f.k + 1) / (n - f.k - 1);
    } else {
      f.aicc = HUGE_VAL;
      if (ms.criterion == MSAICC) {
        std::printf("\n\n\nUnable to proceed (AICc needs more sites than free parameters + 1: "
                    "%s has %d free parameters, the alignment %d sites)\n\n\n",
                    f.name.c_str(), f.k, ms.sites);
        kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
      }
    }
  }
  std::stable_sort(ms.fits.begin(), ms.fits.end(), [&](const CandidateFit& a, const CandidateFit& b) {
    return criterionvalue(a, ms.criterion) < criterionvalue(b, ms.criterion);
  });
  const double best = ms.fits.empty() ? 0.0 : criterionvalue(ms.fits.front(), ms.criterion);
  double sum = 0.0;
  for (CandidateFit& f : ms.fits) sum += f.weight = std::exp(-0.5 * (criterionvalue(f, ms.criterion) - best));
  for (CandidateFit& f : ms.fits) f.weight /= sum;
}

ModelSelection selectmodel(const RunInputs& in, Workspace& ws, Executor& exec) {
  const Settings& s = in.settings;
  if (s.data_optn == 0 && s.SH_optn) {
    std::printf("\n\n\nUnable to proceed (model selection is for single nucleotides, amino "
                "acids and binary data, not for doublets)\n\n\n");
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
  }
  ModelSelection ms;
  ms.criterion = s.modelselect_optn;
  ms.sites = in.alignment.Maxsite;
  const int ncat = s.numcats > 1 ? s.numcats : 4;
  const std::vector<ModelCandidate> candidates = modelcandidates(s.data_optn, ncat);

  // The tree: the first user tree, or the NJ tree of the run's distances,
  // written out once so that every candidate reads the same topology.
  const bool usertrees = in.analysis == Analysis::usertrees || in.analysis == Analysis::consensus;
  std::FILE* usertree = usertrees && s.utree_optn ? in.utfp : nullptr;
  std::FILE* tree = usertree;
  ms.usertree = usertree != nullptr;
  if (tree == nullptr) {
    tree = std::tmpfile();
    if (tree == nullptr) {
      std::printf("\n\n\nUnable to proceed (no temporary file for the tree of the model "
                  "selection)\n\n\n");
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
    }
    njtree(ws);
    fputphylogeny(ws, tree, 0, 0);
  }
  std::printf("Selecting the model by %s among %zu candidates\n", criterionname(ms.criterion),
              candidates.size());
  std::fflush(stdout);
  std::time_t time0 = std::time(nullptr), time1 = time0, time2 = time0;
  int mflag = 0;
  const FitInputs fits{in.model, in.model.params, in.Distanmat, tree};
  WarmStart warm;
  ms.fits.reserve(candidates.size());  // warm points into it
  // The candidates are a phase without checkpoints: the progress line on a
  // terminal, and an interrupted run stops after a whole candidate.
  PhasePlan plan;
  plan.event = "models";
  plan.label = "model selection";
  plan.total = candidates.size();
  Phase& phase = exec.begin(std::move(plan));
  for (std::size_t i = 0; i < candidates.size(); i++) {
    const ModelCandidate& c = candidates[i];
    ms.fits.push_back(fitcandidate(ws, c, fits, warm));
    if (c.rates == 3) {
      // +I+G holds +I and +G: a search that ended below either starts
      // again from the better of them.
      const CandidateFit* nested = nullptr;
      for (int r : {1, 2}) {
        const CandidateFit* f = warm.last[r];
        if (f != nullptr && f->candidate.model == c.model && f->candidate.datafreqs == c.datafreqs &&
            f->lnl > ms.fits.back().lnl && (nested == nullptr || f->lnl > nested->lnl))
          nested = f;
      }
      if (nested != nullptr) {
        CandidateFit again = fitcandidate(ws, c, fits, warm, nested);
        if (again.lnl > ms.fits.back().lnl) ms.fits.back() = again;
      }
    }
    warm.last[c.rates] = &ms.fits.back();
    checktime(&time0, &time1, &time2, i + 1, candidates.size(), &mflag);
    exec.blockdone(phase, i + 1);
  }
  exec.end(phase);
  if (usertree != nullptr)
    std::rewind(usertree);
  else
    std::fclose(tree);
  rankfits(ms);
  return ms;
}

void usechosenmodel(const ModelSelection& ms, Model& model, Workspace& ws, dmatrix& D) {
  Settings& s = settings;
  const CandidateFit& best = ms.fits.front();
  // The fits are maximum-likelihood fits, and so is the run's estimation
  // after them, which goes on from the chosen model's estimates.
  s.approxp_optn = 0;
  applycandidate(best.candidate);
  model.kind = currentkind();
  ModelParameters& p = model.params;
  p.TSparam = best.TSparam;
  p.YRparam = best.YRparam;
  p.fracinv = best.fracinv;
  p.Geta = best.Geta;
  for (int k = 0; k < 6; k++) p.GTRrates[k] = best.GTRrates[k];
  if (!best.candidate.datafreqs && s.data_optn == 1) {
    // the amino-acid table's frequencies
    const int n = model.tpmradix;
    dmatrix R = new_dmatrix(n, n);
    rtfdata(model.kind, R, model.Freqtpm.data(), p);
  } else if (!best.candidate.datafreqs) {
    std::fill(model.Freqtpm.data(), model.Freqtpm.data() + model.tpmradix, 1.0 / model.tpmradix);
  }
  tranprobmat(model);
  updaterates(model);
  usecontext(ws, makecontext(model, p, D, EigenSource::model, ws.ctx().sites));
  computedistan(ws, D, s.numthreads);
  std::printf("Model chosen by %s: %s\n", criterionname(ms.criterion), best.name.c_str());
  std::fflush(stdout);
}

void writemodeltable(std::FILE* fp, const ModelSelection& ms) {
  std::fprintf(fp, "MODEL SELECTION\n\n");
  std::fprintf(fp, "%zu candidate models fitted on the %s (ML branch lengths and all free\n",
               ms.fits.size(), ms.usertree ? "first user tree" : "neighbor-joining tree");
  std::fprintf(fp, "parameters), sorted by %s; sample size %d sites. The chosen model is\n",
               criterionname(ms.criterion), ms.sites);
  std::fprintf(fp, "marked with *; weight: the %s weight.\n\n", criterionname(ms.criterion));
  std::fprintf(fp, "  %-16s %12s %4s %12s %12s %12s %8s\n", "model", "lnL", "k", "AIC", "AICc",
               "BIC", "weight");
  for (std::size_t i = 0; i < ms.fits.size(); i++) {
    const CandidateFit& f = ms.fits[i];
    std::fprintf(fp, "%c %-16s %12.3f %4d %12.3f %12.3f %12.3f %8.4f\n", i == 0 ? '*' : ' ',
                 f.name.c_str(), f.lnl, f.k, f.aic, f.aicc, f.bic, f.weight);
  }
  std::fprintf(fp, "\n\n");
}

void writemodelsfile(std::FILE* fp, const ModelSelection& ms) {
  std::fprintf(fp, "model\tlnL\tfree_parameters\tAIC\tAICc\tBIC\tweight\tchosen\n");
  for (std::size_t i = 0; i < ms.fits.size(); i++) {
    const CandidateFit& f = ms.fits[i];
    std::fprintf(fp, "%s\t%.3f\t%d\t%.3f\t%.3f\t%.3f\t%.4f\t%d\n", f.name.c_str(), f.lnl, f.k,
                 f.aic, f.aicc, f.bic, f.weight, i == 0 ? 1 : 0);
  }
}

}  // namespace kw
