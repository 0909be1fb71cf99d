// libvterm clearing cells in the terminal's own colours, as a terminal without bce does.
#include "support/own_colour_erase.h"

namespace test_support {
namespace {

void Put(VTerm* vt, std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt, bytes.data(), bytes.size());
}

// SGR parameters that give the pen `colour` back: 39/49 for the default, else the index or RGB.
std::string ColourParameters(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return foreground ? "39" : "49";
  }
  const std::string lead = foreground ? "38" : "48";
  if (VTERM_COLOR_IS_INDEXED(&colour)) return lead + ";5;" + std::to_string(colour.indexed.idx);
  return lead + ";2;" + std::to_string(colour.rgb.red) + ";" + std::to_string(colour.rgb.green) +
         ";" + std::to_string(colour.rgb.blue);
}

}  // namespace

bool OwnColourErase::Clears(std::string_view control) {
  if (control.size() == 1) return control[0] == '\n' || control[0] == '\v' || control[0] == '\f';
  if (control.size() < 2 || control[0] != '\x1b') return false;
  if (control.size() == 2) return control[1] == 'D' || control[1] == 'E' || control[1] == 'M';
  if (control[1] != '[') return false;
  // CSI: parameters (with a private marker, as DECSED's ?J has), no intermediates.
  const std::string_view body = control.substr(2, control.size() - 3);
  for (const char c : body) {
    if (c < 0x30 || c > 0x3f) return false;
  }
  return std::string_view("@JKLMPSTX").find(control.back()) != std::string_view::npos;
}

void OwnColourErase::Control(VTerm* vt, std::string_view control) {
  if (!Clears(control)) {
    Put(vt, control);
    return;
  }
  VTermState* state = vterm_obtain_state(vt);
  VTermValue fg{};
  VTermValue bg{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  Put(vt, "\x1b[39;49m");
  Put(vt, control);
  Put(vt, "\x1b[" + ColourParameters(fg.color, true) + ";" + ColourParameters(bg.color, false) +
              "m");
}

void OwnColourErase::Write(VTerm* vt, std::string_view bytes) {
  size_t plain = 0;  // where the bytes not yet fed begin, outside any sequence
  auto flush = [&](size_t end) {
    Put(vt, bytes.substr(plain, end - plain));
    plain = end;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kGround:
        if (c == '\x1b') {
          flush(i);
          plain = i + 1;
          held_.assign(1, c);
          state_ = State::kEscape;
        } else if (c == '\n' || c == '\v' || c == '\f') {
          flush(i);
          Control(vt, bytes.substr(i, 1));
          plain = i + 1;
        }
        break;
      case State::kEscape:
        held_ += c;
        plain = i + 1;
        if (c == '[') {
          state_ = State::kCsi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          // A string runs to ST or BEL and clears nothing: fed as it comes.
          Put(vt, held_);
          held_.clear();
          state_ = State::kString;
        } else if (c >= 0x20 && c <= 0x2f) {
          // An intermediate (ESC ( B and the like): the final byte follows.
        } else if (c == '\x1b') {
          Put(vt, held_.substr(0, held_.size() - 1));
          held_.assign(1, c);
        } else {
          Control(vt, held_);
          held_.clear();
          state_ = State::kGround;
        }
        break;
      case State::kCsi:
        held_ += c;
        plain = i + 1;
        if (c >= 0x40 && c <= 0x7e) {
          Control(vt, held_);
          held_.clear();
          state_ = State::kGround;
        } else if (c == '\x1b') {
          Put(vt, held_.substr(0, held_.size() - 1));
          held_.assign(1, c);
          state_ = State::kEscape;
        } else if (c == '\x18' || c == '\x1a') {
          Put(vt, held_);
          held_.clear();
          state_ = State::kGround;
        }
        break;
      case State::kString:
        if (c == '\x07') state_ = State::kGround;
        if (c == '\x1b') state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = c == '\x1b' ? State::kStringEscape : State::kGround;
        break;
    }
  }
  if (state_ == State::kGround || state_ == State::kString || state_ == State::kStringEscape) {
    flush(bytes.size());
  }
}

}  // namespace test_support
