// Heading lines by PCRE2.
#include "index/heading.h"

// PCRE2 wants the unit width before its header comes in; 8 makes the plain pcre2_ names work on
// bytes, as the casts to PCRE2_SPTR need.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace book {

struct HeadingPattern::Code {
  pcre2_code* code = nullptr;
  // Written by every match and shared by copies of a HeadingPattern, so two threads must not match
  // with one pattern at once.
  pcre2_match_data* match = nullptr;
  ~Code() {
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }
};

std::optional<HeadingPattern> HeadingPattern::Compile(std::string_view pattern,
                                                      std::string& failure) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
  if (!code->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    // The offset counts bytes from 0, so each Cyrillic letter before it moves the column by two.
    failure = std::string(reinterpret_cast<const char*>(message)) + " at column " +
              std::to_string(error_offset + 1);
    return std::nullopt;
  }
  code->match = pcre2_match_data_create_from_pattern(code->code, nullptr);
  return HeadingPattern(std::move(code));
}

bool HeadingPattern::Matches(std::string_view line) const {
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                             0, 0, code_->match, nullptr);
  // Zero or more is a match; no match and errors, malformed UTF-8 among them, are negative alike.
  return rc >= 0;
}

}  // namespace book
