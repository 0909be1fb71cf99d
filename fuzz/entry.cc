// libFuzzer's entry, bound at build time to one target's entry function.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CHITALKA_FUZZ_ENTRY(data, size);
}
