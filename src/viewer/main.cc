// chitalka: a full-screen reader for one document divided into chapters.
#include "pc/terminal_machine.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  auto machine = pc::CreateTerminalMachine();
  pc::InstallMachine(machine.get());
  return viewer::Run(argc, argv);
}
