// A message about a place in a file, printed the way compilers print theirs: "file:line: text".
#pragma once

#include <string>

namespace book {

struct Diagnostic {
  std::string file;
  int line = 0;  // 1 for the first line; 0 when the message is about the file as a whole
  std::string text;

  std::string Format() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + text : file + ": " + text;
  }
  bool operator==(const Diagnostic&) const = default;
};

}  // namespace book
