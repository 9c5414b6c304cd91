// The portable kernels: the templates of kernels_generic.hpp for the state
// spaces of the models (2, 4, 16 and 20 states) and one set for any other
// count. They are the reference that every other instruction set must agree
// with.
#include "likelihood/kernels_generic.hpp"

namespace kw {

namespace {

constexpr Kernels binary = kernelsof<2>();
constexpr Kernels nucleotides = kernelsof<4>();
constexpr Kernels doublets = kernelsof<16>();
constexpr Kernels aminoacids = kernelsof<20>();
constexpr Kernels anycount = kernelsof<0>();

}  // namespace

const Kernels& portablekernels(int radix) {
  return byradix(radix, binary, nucleotides, doublets, aminoacids, anycount);
}

}  // namespace kw
