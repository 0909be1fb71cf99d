#include "index/style_sheet.h"

#include <gtest/gtest.h>

namespace book {
namespace {

// A sheet's rules as "selector none|shown[!]" words.
std::vector<std::string> Said(std::string_view css) {
  std::vector<std::string> said;
  for (const DisplayRule& rule : DisplayRules(css)) {
    said.push_back(rule.selector + (rule.none ? " none" : " shown") + (rule.important ? "!" : ""));
  }
  return said;
}

TEST(StyleSheetTest, OnlyRulesOfSimpleSelectorsOutsideAtRulesCount) {
  struct Case {
    const char* css;
    std::vector<std::string> said;
  } cases[] = {
      {".x { display: none }", {".x none"}},
      {"span.Note{DISPLAY:NONE!important}", {"span.Note none!"}},
      {"P { display : none ! important ; color: red }", {"p none!"}},
      {".a, SPAN.b ,\n.c { color: red; display: none; }", {".a none", "span.b none", ".c none"}},
      {".x { display: none; display: block }", {".x shown"}},
      {".x { display: inline }", {".x shown"}},
      {".x { color: red }", {}},
      // Any other selector leaves the whole rule alone.
      {".a, div p { display: none }", {}},
      {"div > .x, .y { display: none }", {}},
      {"span.a.b, #id, *, .x:hover, a[href], .x::before, .7 { display: none }", {}},
      {".a, { display: none }", {}},
      // At-rules are skipped whole, blocks and statements alike; what follows them counts.
      {"@media amzn-kf8 { .mobi { display: none } } .kf8 { display: none }", {".kf8 none"}},
      {"@supports (display: grid) { .x { display: none } }"
       "@page { margin: 0 } @import url(\"a.css\"); @charset \"utf-8\"; .y { display:none }",
       {".y none"}},
      {"@font-face { font-family: \"a}b\"; src: url(a.otf) } .z { display: none }",
       {".z none"}},
      // Comments and strings: a brace or a comment inside a string is no such thing.
      {"/* .c { display: none } */ .d { display: none /* gone */ }", {".d none"}},
      {".e::after { content: \"}\" } .f { content: \"/*\"; display: none }", {".f none"}},
      {"<!-- .g { display: none } -->", {".g none"}},
      // Broken sheets are read as far as they make sense.
      {".h { display: none", {".h none"}},
      {"}} .i { display: none } .j {", {".i none"}},
      {".k { display: none } /* not closed", {".k none"}},
      {"", {}},
      {"{ display: none }", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Said(c.css), c.said) << c.css;
}

TEST(StyleSheetTest, TheRuleThatWinsForAnElementSaysWhetherItIsHidden) {
  struct Case {
    const char* css;
    const char* element;
    const char* classes;
    bool own_display;
    bool hidden;
  } cases[] = {
      {".x { display: none }", "span", "x", false, true},
      {".x { display: none }", "span", "a  x\tb", false, true},
      {".x { display: none }", "span", "X", false, false},  // classes are case-sensitive
      {".x { display: none }", "span", "", false, false},
      {"span.x { display: none }", "SPAN", "x", false, true},
      {"span.x { display: none }", "p", "x", false, false},
      {"p { display: none }", "p", "", false, true},
      {".x { display: none } .x { display: block }", "p", "x", false, false},
      {".x { display: block } .x { display: none }", "p", "x", false, true},
      {".x { display: none !important } .x { display: block }", "p", "x", false, true},
      {"p.x { display: block } .x { display: none }", "p", "x", false, false},  // more specific
      {".x { display: none } p { display: block }", "p", "x", false, true},
      // Of two classes the later rule wins, whatever the attribute's order.
      {".x { display: none } .y { display: block }", "p", "x y", false, false},
      {".y { display: block } .x { display: none }", "p", "x y", false, true},
      {".x { display: none }", "p", "x", true, false},  // its own style="display: block"
      {".x { display: none !important }", "p", "x", true, true},
  };
  for (const auto& c : cases) {
    HiddenStyles styles;
    styles.Add(DisplayRules(c.css));
    EXPECT_EQ(styles.Hides(c.element, c.classes, c.own_display), c.hidden)
        << c.css << " <" << c.element << " class=\"" << c.classes << "\">";
  }

  // Sheets added one after another are one cascade.
  HiddenStyles styles;
  EXPECT_TRUE(styles.empty());
  styles.Add(DisplayRules(".x { display: none } .y { display: none }"));
  styles.Add(DisplayRules(".y { display: inline }"));
  EXPECT_FALSE(styles.empty());
  EXPECT_TRUE(styles.Hides("p", "x", false));
  EXPECT_FALSE(styles.Hides("p", "y", false));
}

}  // namespace
}  // namespace book
