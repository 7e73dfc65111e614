#include "models/model_x.h"

namespace kestrane {

bool ReadXGroups(const uint8_t*, size_t, std::vector<TXGroup>& groups) {
  groups.clear();
  return false;
}

}  // namespace kestrane
