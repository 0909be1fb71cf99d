// The lines that begin chapters in a plain text, told by a regular expression (PCRE2, UTF-8).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace book {

class HeadingPattern {
 public:
  // Compiles the pattern in UTF-8 mode, letters matched as Unicode letters; gives nothing, and
  // the reason with the column it lies in, when it is no regular expression.
  static std::optional<HeadingPattern> Compile(std::string_view pattern, std::string& failure);

  // Whether the pattern matches anywhere in the line (anchor it with ^ to ask for its start).
  // The line is UTF-8; one that is not valid UTF-8 never matches.
  bool Matches(std::string_view line) const;

 private:
  struct Code;
  explicit HeadingPattern(std::shared_ptr<Code> code) : code_(std::move(code)) {}
  std::shared_ptr<Code> code_;
};

}  // namespace book
