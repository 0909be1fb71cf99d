// Readable test failure output for key events and decoder events.
#pragma once

#include <ostream>

#include "pc/input_decoder.h"
#include "pc/key_event.h"

namespace pc {

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print.
inline void PrintTo(const KeyEvent& e, std::ostream* os) {
  // Indexed by the action's numeric value, so the order here must follow the enumerators'.
  static constexpr const char* kActions[] = {"press", "repeat", "release"};
  *os << "{code 0x" << std::hex << int{MakeCode(e.code)} << std::dec << ' '
      << kActions[static_cast<int>(e.action)] << " mods " << int{e.modifiers}
      << (e.release_unreported ? " legacy" : " reported") << (e.pasted ? " pasted" : "");
  // Zero means no text; hex mode sticks to the stream, so std::dec must undo it.
  if (e.text != 0) *os << " text U+" << std::hex << static_cast<uint32_t>(e.text) << std::dec;
  *os << '}';
}

inline void PrintTo(const KittyFlagsReply& r, std::ostream* os) {
  *os << "{kitty flags " << r.flags << '}';
}

// The parameter only selects the overload.
inline void PrintTo(const DeviceAttributesReply&, std::ostream* os) {
  *os << "{device attributes}";
}

inline void PrintTo(const FocusChange& f, std::ostream* os) {
  *os << (f.gained ? "{focus in}" : "{focus out}");
}

inline void PrintTo(const PastedText& p, std::ostream* os) {
  *os << "{paste " << p.serial << '}';
}

}  // namespace pc
