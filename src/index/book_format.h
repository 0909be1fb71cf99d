// The limits of the reader's three data files, which the maker keeps and the checker enforces.
#pragma once

#include <cstddef>

namespace book {

inline constexpr size_t kMaxLineLength = 78;   // characters of a document line
inline constexpr size_t kMaxTitleLength = 79;  // characters of a line of head.txt
inline constexpr char kHeadFileName[] = "head.txt";
inline constexpr char kCursFileName[] = "curs.dat";

}  // namespace book
