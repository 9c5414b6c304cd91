// Results of the parameter estimation besides the parameters themselves,
// which the run's model holds (Model::params: TSparam, YRparam, fracinv,
// Geta, the GTR rates): a value of the run's, which the report reads.
#pragma once

namespace kw {

struct Estimates {
  double tserr = 0, yrerr = 0;    // standard errors of TSparam and YRparam
  double fierr = 0, geerr = 0;    // standard errors of fracinv and Geta
  double tsmean = 0, yrmean = 0;  // means over the sampled quartets
  double gtrerr[5] = {0, 0, 0, 0, 0};  // standard errors of the GTR rates A-C .. C-T
};

}  // namespace kw
