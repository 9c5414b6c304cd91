// What the run settles before its analysis: the likelihood machinery, the
// memory the run will need, the distances, the model selection and the
// estimated parameters, with the run's model settled.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "estimate/estimate.hpp"
#include "estimate/modelselect.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"

namespace kw {

// What the run settles before its analysis: the distances, and for the
// report the fits of the model selection and the errors of the estimates.
struct Settled {
  MLState mlstate;  // the run's distances, which its contexts point to
  ModelSelection selection;
  Estimates estimates;
};

// The likelihood machinery over the translated alignment al (which must
// outlive the workspace: its context keeps al's names), the distances and
// the estimated parameters: the run's main workspace, its context and model
// settled; numutrees and firstlengths as RunInputs.
std::unique_ptr<Workspace> settlemodel(const Alignment& al, Analysis analysis, Executor& exec,
                                       std::FILE* utfp, int& numutrees,
                                       std::vector<double>& firstlengths, Model& model,
                                       Settled& settled);

}  // namespace kw
