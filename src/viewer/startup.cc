// Placeholder until start-up lands.
#include "viewer/viewer.h"

namespace viewer {
uint32_t Num_glav = 0;
int Run(int, char**) { return 0; }
void ContentsScreen(const std::vector<Entry>&, const std::vector<int32_t>&, pc::Stream&) {}
void NumChrPrn(uint8_t, uint8_t, int32_t, uint8_t) {}
}  // namespace viewer
