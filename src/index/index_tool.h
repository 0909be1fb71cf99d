// The chitalka-index command line: makes a book's data files, or checks them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace book {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // input refused, files not written, or problems found
inline constexpr int kExitUsage = 2;

// Runs the tool on its arguments (the program name left out). Reports go to out, warnings and
// errors to err. Returns the exit status.
int RunIndexTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace book
