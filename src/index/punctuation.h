// Typographic characters that code page 866 lacks, and the plain forms written in their place.
#pragma once

#include <optional>
#include <string_view>

namespace book {

// What the document holds instead of a character code page 866 cannot show: the plain dash for
// the long ones and the minus sign, straight quotes for the curly ones and the primes, three dots
// for the ellipsis, and nothing for soft hyphens and zero-width characters. Gives nothing for any
// other character, including those the code page has (the non-breaking space, '№', 'ё' and the
// rest keep their own bytes).
std::optional<std::string_view> PlainFormOf(char32_t ch);

}  // namespace book
