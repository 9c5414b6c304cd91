// The run's set-up of the likelihood machinery before the parameters are
// estimated, and its release at the end of the run.
#pragma once

#include <memory>

#include "align/alignment.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"

namespace kw {

// Builds the likelihood machinery: model's state count, kind, parameters
// (those the user chose), eigensystem and rate categories (its
// frequencies are those of the data or the menu), the
// site patterns of the translated alignment al (kept by the context:
// ctx().sites.patterns), the starting distances in ml
// (which must outlive the contexts), and the run's context over them;
// returns the run's main workspace, pointing to it.
std::unique_ptr<Workspace> mlstart(const Alignment& al, MLState& ml, Model& model);
// Releases the workspace mlstart built (the model goes with its owner).
void mlfinish(std::unique_ptr<Workspace>& ws);

}  // namespace kw
