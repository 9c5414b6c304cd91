/*
 * Defines the process-wide settings record and puts its file names, run control and output choices
 * at their defaults. Fields not assigned here, such as the model's and the rates', keep what they
 * hold, so a later call would not restore them.
 */
#include "base/settings.hpp"

#include "base/files.hpp"

namespace kw {

Settings settings;

void setdefaults() {
  setdefaultfilenames();
  Settings& s = settings;
  s.setprefix_optn = 0;
  s.paramfile_optn = 0;
  s.exit_wait_optn = 0;
  // Negative, so that initrandom makes a seed unless one is set.
  s.randseed = -1;
  s.stdinput_fp = stdin;
  s.consensus_optn = 0;
  s.readsubset_optn = 0;

  s.show_optn = 0;
  s.listqptrees_optn = 0;
  s.saveptall_optn = 0;
  s.savequart_optn = 0;
  s.savequartlh_optn = 0;
  s.saveqlhbin_optn = 0;
  s.saveqlhblen_optn = 0;
  s.savelmaptab_optn = 0;
  s.lmapeps_optn = 1;
  s.lmapsvg_optn = 1;
  s.saveptsplitsfile_optn = 0;
  s.savemxstatsfile_optn = 0;
  s.savenexus_optn = 0;
  s.savenexusptsplits_optn = 0;
  s.savenexusptorder_optn = 0;
  s.savenexusjoin_optn = 1;
  s.savesitelh_optn = 0;
  s.savesitelhb_optn = 0;
  s.savesiterate_optn = 0;
  s.savesiterateb_optn = 0;
  s.savetstv_optn = 0;
  s.saveeditdist_optn = 0;
  s.savesitefreqs_optn = 0;
  s.printrmatr_optn = 0;
  s.dotreelh_optn = 1;
  s.dotreetest_optn = 1;
  s.treesvg_optn = 1;
}

}  // namespace kw
