// Placeholder until the chapter view lands.
#include "viewer/viewer.h"

namespace viewer {
void TextView(const std::vector<int32_t>&, int32_t, pc::Stream&) {}
}  // namespace viewer
