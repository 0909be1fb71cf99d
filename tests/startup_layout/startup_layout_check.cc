// The start-up layout read back, and held against a built reader's symbols.
#include "startup_layout/startup_layout_check.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

namespace startup_layout {

// Turns a linker script's text into a list of placed functions and compares it with the symbols nm
// finds in a program. ParseLayout() supplies the list and SymbolsOf() the set; MissingFrom() joins
// them by exact name for one build type. Names stay mangled throughout, since both sides must
// spell them alike.
Layout ParseLayout(std::string_view text) {
  static const std::regex placed(R"(^\s*\*\(\.text\.([^\s()]+)\)\s*(?:/\*([^*]*)\*/)?\s*$)");
  // In "Compiler: GNU 12.2.0." the group takes "GNU 12", then ".2" and ".0"; the last full stop is
  // left outside.
  static const std::regex compiler(R"(Compiler: ([^.]+(?:\.[0-9]+)*)\.)");
  Layout layout;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (layout.compiler.empty() && std::regex_search(line, match, compiler)) {
      layout.compiler = match[1];
    }
    if (!std::regex_match(line, match, placed)) continue;
    Placed function{match[1], {}};
    // Without a trailing comment the second group is empty, so ran_in stays empty too.
    std::istringstream builds{std::string(match[2])};
    for (std::string build; builds >> build;) function.ran_in.push_back(build);
    layout.functions.push_back(std::move(function));
  }
  return layout;
}

std::vector<std::string> MissingFrom(const Layout& layout, std::string_view build_type,
                                     const std::set<std::string>& symbols) {
  std::vector<std::string> missing;
  for (const Placed& function : layout.functions) {
    // Whole names are compared, and a function with no builds listed is never reported.
    const bool ran = std::find(function.ran_in.begin(), function.ran_in.end(), build_type) !=
                     function.ran_in.end();
    if (ran && !symbols.contains(function.name)) missing.push_back(function.name);
  }
  return missing;
}

std::optional<std::set<std::string>> SymbolsOf(const std::filesystem::path& program) {
  // Defined symbols only, local ones too (the anonymous namespace's, a clone's .constprop.0),
  // names as the linker sees them; the name is the last field of each line.
  const std::string command = "nm --defined-only '" + program.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  // A failed nm must not pass for a program without symbols, which would make each expected
  // function look missing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::set<std::string> symbols;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "0000000000001139 T main" yields "main".
    const size_t last = line.find_last_of(' ');
    symbols.insert(last == std::string::npos ? line : line.substr(last + 1));
  }
  return symbols;
}

}  // namespace startup_layout
