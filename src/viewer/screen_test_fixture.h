// The fixture of the viewer's screen tests: a scripted machine with the console on it, and every
// frame it showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "keyboard/keyboard.h"
#include "pc/scripted_machine.h"
#include "viewer/viewer.h"

namespace viewer {

// Where every screen test starts: `machine` installed, a blank console on it, no key repeating.
inline void StartScreenOn(pc::ScriptedMachine& machine) {
  pc::InstallMachine(&machine);
  AttachConsole();
  console::Reset();
  keyboard::flag = 0;
}

class ScreenTest : public ::testing::Test {
 protected:
  struct Frame {
    uint64_t at;
    console::Screen screen;
  };

  void SetUp() override { Fresh(); }
  void TearDown() override { pc::InstallMachine(nullptr); }

  // A new machine, screen and record, for each case of a table.
  void Fresh() {
    machine = pc::ScriptedMachine();
    frames.clear();
    StartScreenOn(machine);
    machine.on_present = [this](uint64_t at, const console::Screen& s) {
      frames.push_back({at, s});
    };
  }

  // The screen as last shown at or before `at`.
  const console::Screen& ShownAt(uint64_t at) const {
    const Frame* last = nullptr;
    for (const Frame& f : frames) {
      if (f.at <= at) last = &f;
    }
    EXPECT_NE(last, nullptr) << "nothing shown by " << at;
    return last != nullptr ? last->screen : console::screen();
  }

  pc::ScriptedMachine machine;
  std::vector<Frame> frames;
};

}  // namespace viewer
