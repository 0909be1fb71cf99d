// Makes the reader's data files from a book written as plain text with chapter titles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/diagnostic.h"

namespace book {

enum class InputEncoding : uint8_t { kUtf8, kCp866 };

// The bytes of the three files, ready to be written.
struct BookFiles {
  std::string document;  // code page 866, CR LF line ends, lines of at most 78 characters
  std::string head;      // one title per line, code page 866, CR LF, at most 79 characters
  std::string curs;      // N + 1 little-endian signed 32-bit offsets into the document
};

struct MadeBook {
  BookFiles files;
  std::vector<Diagnostic> notes;  // what was done that the user should know: an assumed encoding,
                                  // a text without titles, images left out
  std::vector<Diagnostic> warnings;
  std::optional<Diagnostic> error;  // the reason the input was refused; the files are then empty
};

class HeadingPattern;

// Each line that starts with "# " (or, given a heading pattern, each line it matches) begins a
// chapter and gives its title; the lines up to the next title are its text. input_name is what
// the messages call the input.
MadeBook MakeBook(std::string_view input, std::string_view input_name, InputEncoding from,
                  const HeadingPattern* heading = nullptr);

// Splits a line into pieces of at most width characters, breaking at spaces (which the break
// swallows) and cutting a word that alone is longer than width. A line that fits is kept whole.
std::vector<std::string> WrapLine(std::string_view line, size_t width);

// The document's file name for an input: its base name with the extension replaced by ".txt".
std::string DocumentNameFor(const std::filesystem::path& input);

// Writes the three files into dir under document_name, "head.txt" and "curs.dat". Nothing is
// replaced unless force, a file is never left half written (each is written under a temporary
// name and then renamed), and the input itself is never replaced. Returns the messages of a
// refusal or failure; empty on success.
std::vector<Diagnostic> WriteBookFiles(const BookFiles& files, const std::filesystem::path& dir,
                                       const std::string& document_name,
                                       const std::filesystem::path& input, bool force);

}  // namespace book
