/*
 * Writes an engine context as a flat run of numbers and arrays and rebuilds an equal one from
 * them. The bytes carry no field names, so packcontext and unpackcontext must visit the same
 * fields in the same order and with the same element types, and a change to one needs the same
 * change to the other. The shape and the kernels are not sent but worked out again on the
 * receiving side.
 */
#include "parallel/contextimage.hpp"

#include <algorithm>
#include <vector>

#include "base/settings.hpp"
#include "likelihood/kernels.hpp"

namespace kw {

namespace {

// Only the rows are written besides the values, since putarray puts the element count in front. A
// 3 by 5 matrix goes out as 3, 15 and its 15 doubles, and getmatrix finds the 5 columns as 15 / 3.
void putmatrix(Packer& out, const dmatrix& m) {
  out.put<std::uint64_t>(m.rows());
  out.putarray(m.data(), m.rows() * m.cols());
}

dmatrix getmatrix(Unpacker& in) {
  const std::uint64_t rows = in.get<std::uint64_t>();
  const std::vector<double> v = in.getarray<double>();
  // The test keeps an empty matrix from dividing by zero; it comes back as 0 by 0.
  const std::size_t cols = rows == 0 ? 0 : v.size() / rows;
  dmatrix m = new_dmatrix(rows, cols);
  std::copy(v.begin(), v.end(), m.data());
  return m;
}

dvector getvector(Unpacker& in) {
  const std::vector<double> v = in.getarray<double>();
  dvector d = new_dvector(v.size());
  std::copy(v.begin(), v.end(), d.data());
  return d;
}

ivector getints(Unpacker& in) {
  const std::vector<int> v = in.getarray<int>();
  ivector d = new_ivector(v.size());
  std::copy(v.begin(), v.end(), d.data());
  return d;
}

}  // namespace

void packcontext(const EngineContext& c, Packer& out) {
  out.put<std::int32_t>(c.tpmradix);
  out.put<std::int32_t>(c.doublets);
  out.putarray(c.Freqtpm.data(), c.Freqtpm.size());
  out.putarray(c.Eval.data(), c.Eval.size());
  putmatrix(out, c.Evec);
  putmatrix(out, c.Ievc);
  putmatrix(out, c.Evecpi);
  putmatrix(out, c.Ievccodes);
  out.put<std::int32_t>(c.numcats);
  out.put<double>(c.fracinv);
  out.putarray(c.Rates.data(), c.Rates.size());
  const SitePatterns& s = c.sites;
  out.put<std::int32_t>(s.Maxspc);
  out.put<std::int32_t>(s.Maxsite);
  out.put<std::int32_t>(s.Numptrn);
  const std::size_t taxa = static_cast<std::size_t>(s.Maxspc);
  const std::size_t numptrn = static_cast<std::size_t>(s.Numptrn);
  out.putarray(s.Seqpat->data(), taxa * numptrn);
  out.putarray(s.Weight, numptrn);
  out.putarray(s.constpat, numptrn);
  out.putarray(s.conststate, numptrn);
  putmatrix(out, *c.Distanmat);
}

std::unique_ptr<ContextCopy> unpackcontext(Unpacker& in) {
  auto copy = std::make_unique<ContextCopy>();
  auto ctx = std::make_shared<EngineContext>();
  EngineContext& c = *ctx;
  c.tpmradix = in.get<std::int32_t>();
  c.doublets = in.get<std::int32_t>();
  c.Freqtpm = getvector(in);
  c.Eval = getvector(in);
  c.Evec = getmatrix(in);
  c.Ievc = getmatrix(in);
  c.Evecpi = getmatrix(in);
  c.Ievccodes = getmatrix(in);
  c.numcats = in.get<std::int32_t>();
  c.fracinv = in.get<double>();
  c.Rates = getvector(in);
  SitePatterns& s = c.sites;
  s.Maxspc = in.get<std::int32_t>();
  s.Maxsite = in.get<std::int32_t>();
  s.Numptrn = in.get<std::int32_t>();
  const std::vector<char> seqpat = in.getarray<char>();
  copy->Seqpat = new_cmatrix(static_cast<std::size_t>(s.Maxspc), static_cast<std::size_t>(s.Numptrn));
  std::copy(seqpat.begin(), seqpat.end(), copy->Seqpat.data());
  copy->Weight = getints(in);
  copy->constpat = getints(in);
  const std::vector<char> conststate = in.getarray<char>();
  copy->conststate = new_cvector(static_cast<std::size_t>(s.Numptrn));
  std::copy(conststate.begin(), conststate.end(), copy->conststate.data());
  copy->Distanmat = getmatrix(in);
  // The context holds plain pointers into the arrays of copy, so the ContextCopy must outlive
  // every use of its context: sharing the context alone does not keep them alive. The struct sits
  // on the heap, so passing on the unique_ptr leaves these addresses valid.
  s.Seqpat = &copy->Seqpat;
  s.Weight = copy->Weight.data();
  s.constpat = copy->constpat.data();
  s.conststate = copy->conststate.data();
  c.Distanmat = &copy->Distanmat;
  // As makecontext sets them for the same sizes.
  c.shape = {c.numcats, s.Numptrn, c.tpmradix, padstates(c.tpmradix), s.Numptrn};
  // An address from the sending process would mean nothing here, so the kernels are looked up from
  // tpmradix and this process's own settings.
  c.kernels = &enginekernels(c.tpmradix, settings.nosimd_optn != 0);
  copy->context = std::move(ctx);
  return copy;
}

}  // namespace kw
