#include "model/model.hpp"

namespace kw {

Model model;

}  // namespace kw
