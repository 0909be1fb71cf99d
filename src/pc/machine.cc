// The machine in use.
#include "pc/machine.h"

#include <cassert>

namespace pc {
namespace {
Machine* installed = nullptr;
}

Machine& machine() {
  assert(installed != nullptr);
  return *installed;
}

void InstallMachine(Machine* m) { installed = m; }

}  // namespace pc
