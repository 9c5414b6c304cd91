/*
 * Turns the settings into text and back, and compares two such texts. Writing and reading both
 * walk eachsetting, which calls a function with each name and a reference to its value, so the two
 * directions share one list. The overloads of appendvalue and parsevalue pick the text form by the
 * value's type. parse cuts an image into names and value texts, which readsettingsimage converts
 * and firstdifference compares as they stand.
 */
#include "parallel/settingsimage.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace kw {

namespace {

// Every setting with its name, in the order of the record (the input
// stream stdinput_fp aside, which is no value).
template <class S, class F>
void eachsetting(S& s, F&& f) {
  // S is a const Settings when writing and a plain one when reading, so the same list serves both.
  // Each name must be unique and free of '=': parse ends a name at the first '=' and keeps one
  // value per name.
  f("setprefix_optn", s.setprefix_optn);
  f("fileprefixname", s.fileprefixname);
  f("paramfile_optn", s.paramfile_optn);
  f("paramfilename", s.paramfilename);
  f("exit_wait_optn", s.exit_wait_optn);
  f("randseed", s.randseed);
  f("informat_optn", s.informat_optn);
  f("typ_optn", s.typ_optn);
  f("kwadrixmode", s.kwadrixmode);
  f("consensus_optn", s.consensus_optn);
  f("seqnumcheck", s.seqnumcheck);
  f("quartcrit_optn", s.quartcrit_optn);
  f("approxqp_optn", s.approxqp_optn);
  f("Numtrial", s.Numtrial);
  f("lmqts", s.lmqts);
  f("numclust", s.numclust);
  f("clustA", s.clustA);
  f("clustB", s.clustB);
  f("clustC", s.clustC);
  f("clustD", s.clustD);
  f("clusterA", s.clusterA);
  f("clusterB", s.clusterB);
  f("clusterC", s.clusterC);
  f("clusterD", s.clusterD);
  f("outgroup", s.outgroup);
  f("compclock", s.compclock);
  f("locroot", s.locroot);
  f("approxp_optn", s.approxp_optn);
  f("utree_optn", s.utree_optn);
  f("qcalg_optn", s.qcalg_optn);
  f("usebranch_optn", s.usebranch_optn);
  f("dotreelh_optn", s.dotreelh_optn);
  f("dotreetest_optn", s.dotreetest_optn);
  f("treesvg_optn", s.treesvg_optn);
  f("usebestq_optn", s.usebestq_optn);
  f("fixedorder_optn", s.fixedorder_optn);
  f("rootstart_optn", s.rootstart_optn);
  f("rootquartsonly_optn", s.rootquartsonly_optn);
  f("readquart_optn", s.readquart_optn);
  f("readsubset_optn", s.readsubset_optn);
  f("conssub50_optn", s.conssub50_optn);
  f("qsupport_optn", s.qsupport_optn);
  f("pstep_voting_optn", s.pstep_voting_optn);
  f("numthreads", s.numthreads);
  f("nosimd_optn", s.nosimd_optn);
  f("show_optn", s.show_optn);
  f("listqptrees_optn", s.listqptrees_optn);
  f("saveptall_optn", s.saveptall_optn);
  f("savequart_optn", s.savequart_optn);
  f("savequartlh_optn", s.savequartlh_optn);
  f("saveqlhbin_optn", s.saveqlhbin_optn);
  f("saveqlhblen_optn", s.saveqlhblen_optn);
  f("savelmaptab_optn", s.savelmaptab_optn);
  f("lmapeps_optn", s.lmapeps_optn);
  f("lmapsvg_optn", s.lmapsvg_optn);
  f("saveptsplitsfile_optn", s.saveptsplitsfile_optn);
  f("savemxstatsfile_optn", s.savemxstatsfile_optn);
  f("savenexus_optn", s.savenexus_optn);
  f("savenexusptsplits_optn", s.savenexusptsplits_optn);
  f("savenexusptorder_optn", s.savenexusptorder_optn);
  f("savenexusjoin_optn", s.savenexusjoin_optn);
  f("savesitelh_optn", s.savesitelh_optn);
  f("savesitelhb_optn", s.savesitelhb_optn);
  f("savesiterate_optn", s.savesiterate_optn);
  f("savesiterateb_optn", s.savesiterateb_optn);
  f("savetstv_optn", s.savetstv_optn);
  f("saveeditdist_optn", s.saveeditdist_optn);
  f("savesitefreqs_optn", s.savesitefreqs_optn);
  f("printrmatr_optn", s.printrmatr_optn);
  f("data_optn", s.data_optn);
  f("auto_datatype", s.auto_datatype);
  f("guessdata_optn", s.guessdata_optn);
  f("codon_optn", s.codon_optn);
  f("nuc_optn", s.nuc_optn);
  f("SH_optn", s.SH_optn);
  f("SHcodon", s.SHcodon);
  f("sym_optn", s.sym_optn);
  f("HKY_optn", s.HKY_optn);
  f("TN_optn", s.TN_optn);
  f("GTR_optn", s.GTR_optn);
  f("print_GTR_optn", s.print_GTR_optn);
  f("TSparam", s.TSparam);
  f("YRparam", s.YRparam);
  f("optim_optn", s.optim_optn);
  f("tstvf84", s.tstvf84);
  f("GTR_ACrate", s.GTR_ACrate);
  f("GTR_AGrate", s.GTR_AGrate);
  f("GTR_ATrate", s.GTR_ATrate);
  f("GTR_CGrate", s.GTR_CGrate);
  f("GTR_CTrate", s.GTR_CTrate);
  f("GTR_GTrate", s.GTR_GTrate);
  // The entries of the array go under names of their own, so that a difference is reported for the
  // single rate.
  f("GTR_ACrate_optim", s.GTRrate_optim[0]);
  f("GTR_AGrate_optim", s.GTRrate_optim[1]);
  f("GTR_ATrate_optim", s.GTRrate_optim[2]);
  f("GTR_CGrate_optim", s.GTRrate_optim[3]);
  f("GTR_CTrate_optim", s.GTRrate_optim[4]);
  f("modelselect_optn", s.modelselect_optn);
  f("Dayhf_optn", s.Dayhf_optn);
  f("Jtt_optn", s.Jtt_optn);
  f("mtrev_optn", s.mtrev_optn);
  f("cprev_optn", s.cprev_optn);
  f("blosum62_optn", s.blosum62_optn);
  f("vtmv_optn", s.vtmv_optn);
  f("wag_optn", s.wag_optn);
  f("auto_aamodel", s.auto_aamodel);
  f("guessDayhf_optn", s.guessDayhf_optn);
  f("guessJtt_optn", s.guessJtt_optn);
  f("guessmtrev_optn", s.guessmtrev_optn);
  f("guesscprev_optn", s.guesscprev_optn);
  f("guessblosum62_optn", s.guessblosum62_optn);
  f("guessvtmv_optn", s.guessvtmv_optn);
  f("guesswag_optn", s.guesswag_optn);
  f("guessauto_aamodel", s.guessauto_aamodel);
  f("Frequ_optn", s.Frequ_optn);
  f("rhetmode", s.rhetmode);
  f("numcats", s.numcats);
  f("Geta", s.Geta);
  f("grate_optim", s.grate_optim);
  f("fracinv", s.fracinv);
  f("fracinv_optim", s.fracinv_optim);
}

// A setting added to the record must be added to the list above, or the
// other ranks of a run would not receive it and a checkpoint would not
// compare it. (The run's environment, the record's base, is no part of the
// image.)
static_assert(sizeof(Settings) == 680 + sizeof(RunEnvironment),
              "a setting was added or removed: update eachsetting");

// Settings that do not decide what a run computes or writes.
const std::set<std::string_view> runenvironment = {"numthreads", "nosimd_optn", "paramfile_optn", "paramfilename",
                                                   "exit_wait_optn"};

// The type of a setting selects the overload. parsevalue takes its target by reference and so
// needs an overload of exactly that type; a setting of a new type needs one in both families.
void appendvalue(std::string& out, int v) { out += std::to_string(v); }
void appendvalue(std::string& out, unsigned long v) { out += std::to_string(v); }
void appendvalue(std::string& out, double v) {
  // The longest text has a sign, 17 digits, a point and an exponent such as e-308, 24 characters
  // in all, so 40 bytes are enough. 0.1 becomes 0.10000000000000001.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);  // reads back to the same double
  out += text;
}
// Strings and vectors as the length of their text, a colon and the text,
// so that any character may appear in them; a vector's text is its entries
// separated by commas.
void appendvalue(std::string& out, const std::string& v) {
  // "abc" becomes 3:abc and an empty string 0: with nothing after the colon.
  out += std::to_string(v.size());
  out += ':';
  out += v;
}
void appendvalue(std::string& out, const ivector& v) {
  // The entries 4 and 7 give the text 4,7 and so the value 3:4,7; an empty vector gives 0: as an
  // empty string does.
  std::string items;
  for (std::size_t i = 0; i < v.size(); i++) {
    if (i) items += ',';
    items += std::to_string(v[i]);
  }
  appendvalue(out, items);
}

// The number readers report no error: text that does not begin with a number gives 0.
void parsevalue(const std::string& text, int& v) { v = std::atoi(text.c_str()); }
void parsevalue(const std::string& text, unsigned long& v) { v = std::strtoul(text.c_str(), nullptr, 10); }
void parsevalue(const std::string& text, double& v) { v = std::strtod(text.c_str(), nullptr); }
// The length before the first colon is digits only, so later colons belong to the text: 5:a:b:c
// gives a:b:c. Without a colon find returns npos, npos + 1 wraps to 0, and the whole text is
// taken.
void parsevalue(const std::string& text, std::string& v) { v = text.substr(text.find(':') + 1); }
void parsevalue(const std::string& text, ivector& v) {
  const std::string items = text.substr(text.find(':') + 1);
  std::vector<int> entries;
  // For 4,7 the first round reads 4 and steps over the comma, the second reads 7 and ends at the
  // terminator.
  for (const char* p = items.c_str(); *p != '\0';) {
    char* end = nullptr;
    const long entry = std::strtol(p, &end, 10);
    // Without this a character that begins no number would hold p in place and the loop would not
    // end.
    if (end == p) break;
    entries.push_back(static_cast<int>(entry));
    p = *end == ',' ? end + 1 : end;
  }
  // The vector is made anew with the size read, so v need not have the right length beforehand.
  v = new_ivector(entries.size());
  for (std::size_t i = 0; i < entries.size(); i++) v[i] = entries[i];
}

// The lines of an image: name -> value text, and the names in order.
struct ParsedImage {
  std::map<std::string, std::string> values;
  // The map sorts its names; this keeps the order of the image, which decides what difference is
  // the first.
  std::vector<std::string> order;
};

// Splits an image into its lines. For b=3:x, a newline and y, the prefix 3 covers x, the newline
// and y, so the value does not end at the inner newline.
ParsedImage parse(const std::string& image) {
  ParsedImage p;
  std::size_t pos = 0;
  while (pos < image.size()) {
    const std::size_t eq = image.find('=', pos);
    // Text after the last line that has no '=' is ignored.
    if (eq == std::string::npos) break;
    std::string name = image.substr(pos, eq - pos);
    std::size_t end;
    // A length-prefixed value may hold newlines: skip exactly its length.
    const std::size_t colon = image.find(':', eq);
    const std::size_t newline = image.find('\n', eq);
    // A colon counts as the end of a length only if it stands on this line with nothing but digits
    // before it; other values end at the newline.
    if (colon != std::string::npos && colon < newline &&
        image.find_first_not_of("0123456789", eq + 1) == colon) {
      // strtoul stops at the colon, so it reads just the length; end then lies one past the last
      // character of the text.
      end = colon + 1 + std::strtoul(image.c_str() + eq + 1, nullptr, 10);
    } else {
      end = newline == std::string::npos ? image.size() : newline;
    }
    // The length prefix stays in the value, as parsevalue expects it. If the length reaches beyond
    // the image, substr stops at the image's end.
    p.values[name] = image.substr(eq + 1, end - eq - 1);
    p.order.push_back(std::move(name));
    // Steps over the newline that closes the line.
    pos = end + 1;
  }
  return p;
}

}  // namespace

std::string settingsimage(const Settings& s, bool forcheckpoint) {
  std::string image;
  eachsetting(s, [&](const char* name, const auto& value) {
    // Only a checkpoint leaves these out, so a run can be resumed with another number of threads;
    // the image for the ranks carries them too.
    if (forcheckpoint && runenvironment.count(name) != 0) return;
    image += name;
    image += "=";
    appendvalue(image, value);
    image += "\n";
  });
  return image;
}

void readsettingsimage(const std::string& image, Settings& s) {
  const ParsedImage p = parse(image);
  eachsetting(s, [&](const char* name, auto& value) {
    // A setting missing from the image keeps the value it has in s, and a name in the image that
    // is not in the list is passed over.
    auto it = p.values.find(name);
    if (it != p.values.end()) parsevalue(it->second, value);
  });
}

// Values are compared as text, so doubles must agree in all 17 digits. If numcats was 4 and is now
// 8, the result is "numcats: 8 instead of 4"; strings and vectors appear with their length prefix.
std::string firstdifference(const std::string& was, const std::string& now) {
  const ParsedImage a = parse(was), b = parse(now);
  // Goes through the names of the older image first; one that is gone from the newer counts as
  // "(none)".
  for (const std::string& name : a.order) {
    auto it = b.values.find(name);
    const std::string nowvalue = it == b.values.end() ? "(none)" : it->second;
    if (nowvalue != a.values.at(name)) return name + ": " + nowvalue + " instead of " + a.values.at(name);
  }
  // What is left are names that only the newer image has.
  for (const std::string& name : b.order)
    if (a.values.count(name) == 0) return name + ": " + b.values.at(name) + " instead of (none)";
  return "";
}

}  // namespace kw
