// What a book's style sheets say of showing its elements: the rules that keep an element from
// being shown (display: none), as far as selectors of one element name or class say it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace book {

// One selector's display, as a rule of a sheet sets it.
struct DisplayRule {
  std::string selector;  // "p", ".x" or "span.x"; the element's name in lower case
  bool none = false;     // display: none, rather than any other display
  bool important = false;
};

// The display rules of a style sheet, in the order they stand. Only a rule whose every selector
// is an element's name, a class, or both (`p`, `.x`, `span.x`) counts; one with any other
// selector, and whatever stands inside an at-rule (@media, @supports, @page: a Kindle's @media
// rules hide one copy of a text and show another), is left alone. Comments, strings, and broken
// or unknown parts are read past.
std::vector<DisplayRule> DisplayRules(std::string_view css);

// The rules of a document's sheets, one after another, and whether they hide an element.
class HiddenStyles {
 public:
  // Adds a sheet's rules after those added before: a later rule wins over an earlier one.
  void Add(const std::vector<DisplayRule>& rules);
  bool empty() const { return rules_.empty(); }

  // Whether the rules hide an element of this name and classes (the class attribute's words).
  // A display set in its own style attribute (`own_display`) wins over any rule that is not
  // !important. Of the rules for it, an !important one wins, then the more specific
  // (span.x over .x over span), then the later.
  bool Hides(std::string_view element, std::string_view classes, bool own_display) const;

 private:
  struct Winner {
    bool none;
    bool important;
    uint32_t order;
  };
  std::unordered_map<std::string, Winner> rules_;
  uint32_t order_ = 0;
};

}  // namespace book
