// Placeholder until the help box lands.
#include "viewer/viewer.h"

namespace viewer {
void BoxHelp(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
}  // namespace viewer
