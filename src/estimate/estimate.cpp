#include "estimate/estimate.hpp"

namespace kw {

Estimates estimates;

}  // namespace kw
