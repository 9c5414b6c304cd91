// An engine context as bytes (built with the MPI option only): the model,
// the site patterns and the distances that quartet evaluation reads, so
// that another rank evaluates against exactly the numbers rank 0 has.
#pragma once

#include <memory>

#include "base/arrays.hpp"
#include "likelihood/context.hpp"
#include "parallel/packing.hpp"

namespace kw {

void packcontext(const EngineContext& c, Packer& out);

// A context made from packcontext's bytes, with the patterns and distances
// it points to.
struct ContextCopy {
  cmatrix Seqpat;
  ivector Weight, constpat;
  cvector conststate;
  dmatrix Distanmat;
  std::shared_ptr<const EngineContext> context;
};

std::unique_ptr<ContextCopy> unpackcontext(Unpacker& in);

}  // namespace kw
