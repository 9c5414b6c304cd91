#include "lmap/lmapdata.hpp"

#include <cstdint>

namespace kw {

ulimatrix new_qcountarray(int maxspc) {
  return new_ulimatrix(static_cast<std::size_t>(maxspc) + 1, LMNUMCOUNTS);
}

bool soundqcountarray(const ulimatrix& qcountarray, int maxspc, std::uint64_t done) {
  const std::size_t rows = static_cast<std::size_t>(maxspc) + 1;
  if (qcountarray.rows() != rows || qcountarray.cols() != LMNUMCOUNTS) return false;
  // Every count is one of at most done quartets, so no sum below can pass
  // the checks by overflowing once each count is at most done (and done
  // times 4 fits).
  if (done > UINT64_MAX / (4 * rows)) return false;
  for (std::size_t r = 0; r < rows; r++)
    for (std::size_t k = 0; k < LMNUMCOUNTS; k++)
      if (qcountarray[r][k] > done) return false;
  auto rowsum = [&](std::size_t r, std::size_t from, std::size_t to) {
    std::uint64_t sum = 0;
    for (std::size_t k = from; k < to; k++) sum += qcountarray[r][k];
    return sum;
  };
  const std::size_t last = rows - 1;
  if (rowsum(last, LMAREA1, LMBASIN1) != done || rowsum(last, LMBASIN1, LMNUMCOUNTS) != done)
    return false;
  for (std::size_t r = 0; r < last; r++) {
    const std::uint64_t areas = rowsum(r, LMAREA1, LMBASIN1);
    if (areas != rowsum(r, LMBASIN1, LMNUMCOUNTS) || areas > done) return false;
  }
  for (std::size_t k = 0; k < LMNUMCOUNTS; k++) {
    std::uint64_t column = 0;
    for (std::size_t r = 0; r < last; r++) column += qcountarray[r][k];
    if (column != 4 * qcountarray[last][k]) return false;
  }
  return true;
}

}  // namespace kw
