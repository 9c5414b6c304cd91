#include "lmap/lmapdata.hpp"

namespace kw {

ulimatrix new_qcountarray(int maxspc) {
  return new_ulimatrix(static_cast<std::size_t>(maxspc) + 1, LMNUMCOUNTS);
}

}  // namespace kw
