// Checks a book's three data files the way the reader will read them, and lists what is wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "index/diagnostic.h"

namespace book {

// The bytes of the three files as stored; nothing for a file that cannot be read.
struct StoredBook {
  std::string document_name;
  std::optional<std::string> document;
  std::optional<std::string> head;
  std::optional<std::string> curs;
};

struct CheckReport {
  std::vector<Diagnostic> problems;  // each with its chapter, counted from 1
  std::string summary;               // one line: chapters, lines, the longest chapter
};

// Reads head.txt in text mode and curs.dat in binary mode, as the reader does, and the document
// byte for byte.
CheckReport CheckBook(const StoredBook& book);

// The document from its path, and head.txt and curs.dat from the current directory.
StoredBook LoadStoredBook(const std::string& document_path);

}  // namespace book
