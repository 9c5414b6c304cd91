// The run's set-up of the likelihood machinery before the parameters are
// estimated, and its release at the end of the run.
#pragma once

#include <memory>

#include "align/alignment.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Builds the likelihood machinery: state count, eigensystem, the site
// patterns of the translated alignment al (kept by the context:
// ctx().sites.patterns), rate categories, the starting distances in ml
// (which must outlive the contexts), and the run's context over them;
// returns the run's main workspace, pointing to it.
std::unique_ptr<Workspace> mlstart(const Alignment& al, MLState& ml);
// Releases what mlstart built.
void mlfinish(std::unique_ptr<Workspace>& ws);

}  // namespace kw
