// Display rules read from CSS, tolerantly, and the element they hide.
#include "index/style_sheet.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>

namespace book {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The sheet without its comments; strings are kept whole, so that a "/*" in one is no comment.
std::string WithoutComments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < css.size() && css[end] != c && css[end] != '\n') end += css[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, css.size());
      out.append(css, i, end - i);
      i = end - 1;
    } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      out += ' ';
      i = end + 1;
    } else {
      out += c;
    }
  }
  return out;
}

// From `at`, the place of the first of `stops` outside strings, brackets and parentheses, or the
// end of the sheet.
size_t Find(std::string_view css, size_t at, std::string_view stops) {
  int depth = 0;
  for (; at < css.size(); ++at) {
    const char c = css[at];
    if (c == '"' || c == '\'') {
      ++at;
      while (at < css.size() && css[at] != c && css[at] != '\n') at += css[at] == '\\' ? 2 : 1;
      continue;
    }
    if (depth == 0 && stops.find(c) != std::string_view::npos) return at;
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
  }
  return css.size();
}

// From the `{` at `open`, the place just after the `}` that closes it.
size_t PastBlock(std::string_view css, size_t open) {
  int depth = 0;
  for (size_t at = open; at < css.size();) {
    at = Find(css, at, "{}");
    if (at >= css.size()) return css.size();
    depth += css[at] == '{' ? 1 : -1;
    ++at;
    if (depth == 0) return at;
  }
  return css.size();
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsName(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  for (const char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// A selector of an element's name, a class or both, as DisplayRule keeps it; "" for any other.
std::string SimpleSelector(std::string_view selector) {
  selector = Trimmed(selector);
  const size_t dot = selector.find('.');
  const std::string_view element = selector.substr(0, dot);
  if (dot == std::string_view::npos) return IsName(element) ? Lower(element) : "";
  const std::string_view name = selector.substr(dot + 1);
  if ((!element.empty() && !IsName(element)) || !IsName(name)) return "";
  return Lower(element) + "." + std::string(name);
}

}  // namespace

std::vector<DisplayRule> DisplayRules(std::string_view sheet) {
  const std::string css = WithoutComments(sheet);
  std::vector<DisplayRule> rules;
  size_t at = 0;
  while (at < css.size()) {
    while (at < css.size() && (IsSpace(css[at]) || css[at] == ';' || css[at] == '}')) ++at;
    if (at >= css.size()) break;
    // The markers an old page puts around its sheet, to hide it from browsers older still.
    if (css.compare(at, 4, "<!--") == 0 || css.compare(at, 3, "-->") == 0) {
      at += css[at] == '<' ? 4 : 3;
      continue;
    }
    const size_t end = Find(css, at, css[at] == '@' ? ";{" : "{");
    if (end >= css.size()) break;
    if (css[at] == '@' || css[end] == ';') {  // an at-rule: a statement or a block, left alone
      at = css[end] == ';' ? end + 1 : PastBlock(css, end);
      continue;
    }
    const std::string_view selectors = std::string_view(css).substr(at, end - at);
    const size_t close = PastBlock(css, end);
    std::string_view block = std::string_view(css).substr(end + 1, close - end - 1);
    if (!block.empty() && block.back() == '}') block.remove_suffix(1);
    at = close;
    if (block.find('{') != std::string_view::npos) continue;  // nested rules: not a simple one

    // The last display the rule sets is the one it sets.
    std::optional<DisplayRule> display;
    for (size_t d = 0; d < block.size();) {
      const size_t semicolon = Find(block, d, ";");
      const std::string_view declaration = block.substr(d, semicolon - d);
      d = semicolon + 1;
      const size_t colon = declaration.find(':');
      if (colon == std::string_view::npos) continue;
      if (Lower(Trimmed(declaration.substr(0, colon))) != "display") continue;
      std::string value = Lower(Trimmed(declaration.substr(colon + 1)));
      bool important = false;
      const size_t bang = value.rfind('!');
      if (bang != std::string::npos && Trimmed(std::string_view(value).substr(bang + 1)) ==
                                           "important") {
        important = true;
        value = std::string(Trimmed(std::string_view(value).substr(0, bang)));
      }
      display = DisplayRule{"", value == "none", important};
    }
    if (!display) continue;
    std::vector<std::string> simple;
    bool all_simple = true;
    for (size_t s = 0; s <= selectors.size() && all_simple;) {
      const size_t comma = Find(selectors, s, ",");
      simple.push_back(SimpleSelector(selectors.substr(s, comma - s)));
      all_simple = !simple.back().empty();
      s = comma + 1;
    }
    if (!all_simple) continue;
    for (std::string& selector : simple) {
      rules.push_back({std::move(selector), display->none, display->important});
    }
  }
  return rules;
}

void HiddenStyles::Add(const std::vector<DisplayRule>& rules) {
  for (const DisplayRule& rule : rules) {
    const Winner winner{rule.none, rule.important, order_++};
    auto [it, added] = rules_.try_emplace(rule.selector, winner);
    // A later rule wins unless the earlier one is !important and it is not.
    if (!added && (rule.important || !it->second.important)) it->second = winner;
  }
}

bool HiddenStyles::Hides(std::string_view element, std::string_view classes,
                         bool own_display) const {
  if (rules_.empty()) return false;
  const Winner* best = nullptr;
  int best_specificity = 0;
  auto consider = [&](const std::string& selector, int specificity) {
    const auto it = rules_.find(selector);
    if (it == rules_.end()) return;
    const Winner& w = it->second;
    if (!best || std::tie(w.important, specificity, w.order) >
                     std::tie(best->important, best_specificity, best->order)) {
      best = &w;
      best_specificity = specificity;
    }
  };
  const std::string name = Lower(element);
  consider(name, 1);
  for (size_t at = 0; at < classes.size();) {
    while (at < classes.size() && IsSpace(classes[at])) ++at;
    size_t end = at;
    while (end < classes.size() && !IsSpace(classes[end])) ++end;
    if (end > at) {
      const std::string_view word = classes.substr(at, end - at);
      consider("." + std::string(word), 10);
      consider(name + "." + std::string(word), 11);
    }
    at = end;
  }
  if (!best || !best->none) return false;
  return best->important || !own_display;
}

}  // namespace book
