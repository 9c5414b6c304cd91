// What the run hands to its one analysis: read-only references to what it
// settled before it (the settings, the alignment, the site patterns, the
// distances, the model), and which analysis the settings choose.
// Every analysis has one entry point of one shape,
//   XResults runX(const RunInputs&, Workspace&, Executor&)
// with the engine context reached through the workspace and the threads,
// resumable loops and checkpoints through the executor; it returns its
// results as a value, which the driver hands to the report.
#pragma once

#include <cstdio>
#include <vector>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/arrays.hpp"
#include "base/files.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "model/model.hpp"

namespace kw {

// The analyses, as the settings choose them: likelihood mapping
// (typ_optn 1), else by kwadrixmode: quartet puzzling, evaluation of user
// trees, consensus of user trees, pairwise distances only.
enum class Analysis { puzzling, usertrees, consensus, distances, lmap };

// The one reading of typ_optn and kwadrixmode.
Analysis analysisof(const Settings& s);

struct RunInputs {
  const Settings& settings;
  const Alignment& alignment;
  const Patterns& patterns;
  const dmatrix& Distanmat;
  const Model& model;  // the settled model: frequencies, composition, rates, expected ratios
  Analysis analysis;
  std::FILE* utfp;  // the user tree file, open (user trees and their consensus), else null
  int numutrees;    // the trees of utfp (else 0)
  // The ML branch lengths of the first user tree under the settled model,
  // when the estimation on it left them (its evaluation starts there), else
  // empty.
  const std::vector<double>& firstlengths;
  // The names of the files the run writes: a name typed again when its file
  // does not open is kept here (they are the settings' own).
  FileNames& filenames;
  // The run's random stream, drawn from in the order the results depend on.
  RandomStream& randstream;
};

}  // namespace kw
