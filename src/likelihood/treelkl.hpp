// Tree likelihood by partial likelihoods (pruning, 1981), branch lengths
// optimised one branch at a time from a least-squares start, quartet and
// user-tree likelihoods, per-pattern log-likelihoods and the most likely
// rate category of each pattern. The walks over the tree are written as
// operations for the kernel driver (driver.hpp).
//
// Partial likelihoods are held per branch end in [category][pattern][state]
// blocks (kernels.hpp). The partials of pattern k of a node are stored
// multiplied by 2^scale[k]: whenever a product over a vertex falls below
// 2^-256 in every category and state, the pattern is multiplied by an exact
// power of two, so that trees of thousands of taxa do not underflow. The
// exponents add up through the products and are taken out again in the
// log-likelihood; wherever no pattern needs it the arithmetic is that of
// plain products.
#pragma once

#include <vector>

#include "base/arrays.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Branch-length limits (0.01 expected substitutions per site) and the
// largest variance of an optimised length.
constexpr double MINARC = 0.001;
constexpr double MAXARC = 900.0;
constexpr double MAXARCVAR = 810000.0;

// Multiplies x.partials element-wise by the partials of every other node of
// x's ring except the node whose next is x.
void productpartials(Workspace& ws, Node* x);
// Partials of the upper end x of an external branch from its leaf's states;
// mode 1 uses clocklength, 0 length.
void partialsexternal(Workspace& ws, Node* x, int mode);
// Partials of x from those of x.opposite.next, across x's branch.
void partialsinternal(Workspace& ws, Node* x, int mode);
// All partials of the tree in walk order.
void initpartials(Workspace& ws, Tree& tree, int mode);
// Log-likelihood with the tree's current lengths (clock lengths in mode 1);
// fills tree.catlkl and tree.catlklscale.
double treelkl(Workspace& ws, Tree& tree, int mode);
// treelkl's log-likelihood (mode 0) to the bit, into lnl, with the partials
// of the walk held in the workspace (Workspace::trialpartials) and the
// tree's partials left as they are; fills tree.catlkl and catlklscale. Each
// value of the walk takes a block while it is needed. False, with nothing
// done, when the walk needs more blocks than an eighth of the tree's branch
// ends with partials (at least four).
bool treelklapart(Workspace& ws, Tree& tree, double& lnl);

// Optimises every branch length (without clock), one branch at a time in
// walk order (optexternalbranch, optinternalbranch, each from the sum table
// of its branch, sumtable.hpp), and returns the log-likelihood of the final
// lengths, with tree.catlkl filled for them; sets ws.Converg and ws.Numit.
// At most maxpasses passes (100 as the analyses run it).
double optlkl(Workspace& ws, Tree& tree, int maxpasses = 100);
// The first derivative of the log-likelihood with respect to the length of
// every branch at the lengths now (clock lengths in mode 1), into
// out[Numbrnch], external branches first; leaves the partials of the walk.
void branchslopes(Workspace& ws, Tree& tree, int mode, std::vector<double>& out);
// Branch objectives: minus the log-likelihood of ws.Ctree with the branch
// in context (ws.partiali and ws.seqchi, or ws.partiali and ws.partialj) at
// length t; they fill catlkl and catlklscale and set lklhd.
double extlkl(Workspace& ws, double t);
double intlkl(Workspace& ws, double t);

// Total log-likelihood from the per-category pattern likelihoods, which are
// held multiplied by 2^catlklscale[k], including the invariable sites.
double comptotloglkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale);
// The log-likelihood of every pattern into out[Numptrn].
void allsitelkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale, double* out);

// Log-likelihood of the quartet topology (a,b)|(c,d): exact with optimised
// lengths, approximate with the least-squares ones; len receives the length
// of the internal branch. Both run over the patterns of the quartet's four
// rows (usequartetpatterns). The approximate one works from tables of the
// leaf state pairs and leaves the partials and catlkl of the quartet alone.
double quartet_lklhd(Workspace& ws, int a, int b, int c, int d, double& len);
double quartet_alklhd(Workspace& ws, int a, int b, int c, int d, double& len);

// Log-likelihood of the user tree in ws.Ctree: with uselengths set, at the
// lengths read from the tree file; otherwise exact with optimised lengths,
// or approximate with the least-squares ones. Stored in lklhd too.
double usertree_lklhd(Workspace& ws, int uselengths);
double usertree_alklhd(Workspace& ws, int uselengths);
// Exact log-likelihood of the user tree in ws.Ctree with optimised lengths,
// the optimisation starting from lengths (external branches first, then
// internal, in the tree's branch order) instead of least squares.
double usertree_lklhdfrom(Workspace& ws, const std::vector<double>& lengths);

// The most likely category of every pattern of ws.Ctree, from the category
// likelihoods of its last evaluation: [Numptrn], 0 for the invariable
// sites, else 1 + the category.
[[nodiscard]] ivector findbestratecombination(const Workspace& ws);

}  // namespace kw
