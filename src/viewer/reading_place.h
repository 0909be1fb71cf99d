// Where the reader stopped in each book: the state file's places, and the keeper that writes the
// place of this run's book when a chapter is left or the program ends, and gives it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// A book as the places tell it: its document's path, and what tells another book at the same
// path, or the same book made anew, from it: the document's size and the chapter offsets.
struct BookId {
  std::string path;         // the document's full path
  int64_t size = 0;         // the document's size in bytes
  uint64_t offsets = 0;     // OffsetsHash() of its offset table
  friend bool operator==(const BookId&, const BookId&) = default;
};

// FNV-1a over the number of offsets and each offset's four little-endian bytes.
uint64_t OffsetsHash(const std::vector<int32_t>& kursor);

// Where a book was left: the chapter, and the row of the chapter on the chapter view's top line.
struct Place {
  int32_t chapter = 0;
  int64_t row = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

struct BookPlace {
  BookId book;
  Place place;
  friend bool operator==(const BookPlace&, const BookPlace&) = default;
};

// The state file: the line kPlacesHeader, then a line for each book, the one read last first:
//   SIZE OFFSETS CHAPTER ROW PATH
// in decimal but for OFFSETS, 16 hexadecimal digits; PATH is the rest of the line.
inline constexpr std::string_view kPlacesHeader = "chitalka places 1";
// The books kept; the one left longest ago goes first.
inline constexpr size_t kMaxBooks = 300;
// A path longer than this is not kept (no system makes one that long), so a file of kMaxBooks
// books stays within kMaxPlacesBytes, and a larger one is no file of ours.
inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxPlacesBytes = 2 * 1024 * 1024;

// The places in the file's text. A file of another format or version gives none; a line that is
// not a book's place (cut short, altered) is left out, the others kept; a book listed twice has
// its first place. At most kMaxBooks.
std::vector<BookPlace> ParsePlaces(std::string_view text);
// The file's text for the places, up to kMaxBooks of them; a book whose path holds a line break
// or is longer than kMaxPathBytes is left out.
std::string FormatPlaces(const std::vector<BookPlace>& places);
// The places with `latest` first and the book's older place gone; the last ones dropped beyond
// kMaxBooks.
std::vector<BookPlace> WithLatest(std::vector<BookPlace> places, const BookPlace& latest);
// The book's place among them.
std::optional<Place> PlaceOf(const std::vector<BookPlace>& places, const BookId& book);

// The chapter view tells where it is each time it draws: the chapter shown and its top row.
void NoteChapterShown(int32_t chapter, int64_t top_row);

// The place of the run's book: noted as the chapter view draws, written to the state file through
// the machine when it has changed and the reader leaves a chapter or ends, and given back for the
// key that goes back to it. The file is read only when needed, never at start-up.
class PlaceKeeper {
 public:
  // `document_name` as given on the command line; `size` and `kursor` the document's.
  PlaceKeeper(std::string document_name, int64_t size, const std::vector<int32_t>& kursor);

  // Writes the place the chapter view showed last into the state file, unless it is there
  // already.
  void Keep();
  // Where the book was left: this run's place once one is kept, else the state file's.
  std::optional<Place> Recall();
  // Says once on standard error why a place could not be kept, if one could not: only once the
  // screen is given back.
  void SayFailure();

 private:
  const BookId& Book();

  std::string document_name_;
  int64_t size_;
  const std::vector<int32_t>& kursor_;
  std::optional<BookId> book_;  // worked out when first needed
  std::optional<Place> kept_;   // the place written last, or read from the file
  bool read_ = false;           // the state file has been looked at for this book
  std::optional<std::string> failure_;
  bool failure_said_ = false;
};

}  // namespace viewer
