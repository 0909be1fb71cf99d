// libvterm as a terminal without back-colour erase (GNU screen, and tmux by its terminfo): every
// erase, insert, delete and scroll fills the cells it clears with the terminal's own colours,
// whatever the pen holds. libvterm itself fills them with the pen's colours, as xterm does.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace test_support {

class OwnColourErase {
 public:
  // Feeds `bytes` to `vt`, each control that clears cells with the pen's colours set to the
  // terminal's own around it. A sequence cut between two calls waits for its end.
  void Write(VTerm* vt, std::string_view bytes);

  // Whether a whole control clears cells: C0 LF, VT, FF; ESC D, E, M; CSI @ J K L M P S T X.
  static bool Clears(std::string_view control);

 private:
  enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
  void Control(VTerm* vt, std::string_view control);

  State state_ = State::kGround;
  std::string held_;  // the sequence begun and not yet ended
};

}  // namespace test_support
