// The kernel driver: every likelihood evaluation reaches the kernels of the
// workspace's context through here. A tree walk is written as a list of
// operations (which node's partials from which node's, across which branch)
// that runpartials executes in order; the category likelihoods at the root,
// across one branch and of an approximate quartet are one call each. The
// transition matrices of each step go into the workspace.
#pragma once

#include <vector>

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// The operations of productpartials(x): x's partials multiplied by those of
// every other node of x's ring except the node whose next is x.
void appendproduct(Node* x, std::vector<PartialsOp>& ops);
// x's partials from its leaf's states across a branch of the given length.
void appendtip(Node* x, double length, std::vector<PartialsOp>& ops);
// x's partials from those of x.opposite.next across a branch of the given
// length.
void appendcarry(Node* x, double length, std::vector<PartialsOp>& ops);

// Executes the operations in order.
void runpartials(Workspace& ws, const std::vector<PartialsOp>& ops);

// tree.catlkl and catlklscale from the partials of the two ends a and b of
// one branch with nothing between them (the root's).
void rootcatlkl(Workspace& ws, Tree& tree, const Node* a, const Node* b);
// tree.catlkl and catlklscale for a branch of length t between the partials
// ws.partiali and ws.partialj (scales ws.scalei, ws.scalej).
void internalcatlkl(Workspace& ws, Tree& tree, double t);
// The same between the partials ws.partiali and the leaf codes ws.seqchi.
void externalcatlkl(Workspace& ws, Tree& tree, double t);
// The log-likelihood of the quartet tree from the lengths of its five
// branches, with no partials (Kernels::quartetloglkl).
double quartetloglkl(Workspace& ws, const Tree& tree);

}  // namespace kw
