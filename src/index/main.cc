// chitalka-index: makes and checks the data files of a book for chitalka.
#include <iostream>
#include <string>
#include <vector>

#include "index/index_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = book::RunIndexTool(args, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "chitalka-index: cannot write to standard output\n";
    return book::kExitRefused;
  }
  return status;
}
