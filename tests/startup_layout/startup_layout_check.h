// The start-up layout (cmake/startup_layout.ld) read back, and held against a built reader's
// symbols: the names it places that the build no longer has.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace startup_layout {

// One function the layout places ahead of the rest of the code: its symbol, and the build types
// (Release, RelWithDebInfo) whose start-up ran it. A constructor's or destructor's twin, placed
// with the one that ran, has none: it may not be a symbol of its own.
struct Placed {
  std::string name;
  std::vector<std::string> ran_in;
};

struct Layout {
  std::string compiler;  // as CMake names it: "GNU 12.2.0"; empty if the layout does not say
  std::vector<Placed> functions;
};

// The functions of a layout as scripts/startup-layout writes it, one `*(.text.NAME)` a line with
// the builds after it in a comment; the patterns that name no one function are passed over.
Layout ParseLayout(std::string_view text);

// The names the layout says a build of `build_type` ran that `symbols` lacks, in layout order.
std::vector<std::string> MissingFrom(const Layout& layout, std::string_view build_type,
                                     const std::set<std::string>& symbols);

// Every symbol name in the program's symbol table, as nm lists them; nullopt if nm cannot read it.
std::optional<std::set<std::string>> SymbolsOf(const std::filesystem::path& program);

}  // namespace startup_layout
