// Where the reader stopped in each book: the state file's places, and the keeper of this run's.
#include "viewer/reading_place.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

#include "pc/machine.h"

namespace viewer {
namespace {

// The place the chapter view drew last in this run.
std::optional<Place> shown;

// The next field of `line` up to a blank, taken off the front; the rest after the blank is left.
std::string_view TakeField(std::string_view& line) {
  // One blank ends a field, so two in a row leave an empty field between them, which Number()
  // refuses: in "42  00..." the hash comes out empty.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    const std::string_view field = line;
    line = {};
    return field;
  }
  const std::string_view field = line.substr(0, blank);
  line.remove_prefix(blank + 1);
  return field;
}

// A field of digits alone, the whole of it, within 0 to `max`.
template <typename T>
std::optional<T> Number(std::string_view field, T max, int base = 10) {
  // std::from_chars reads a minus for a signed type, and the check against `max` would let -5
  // through, so signs are refused here.
  if (field.empty() || field.front() == '-' || field.front() == '+') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  // The check of `end` refuses a field with a tail: "12x" reads as 12 but stops at the x. A number
  // too large for T comes back as an error.
  if (error != std::errc() || end != field.data() + field.size() || value > max) return std::nullopt;
  return value;
}

// TakeField() shortens `line` on each call, so these statements must stay in the order of the
// fields; what is left after the fourth is the path, blanks and all.
std::optional<BookPlace> ParseLine(std::string_view line) {
  BookPlace entry;
  const std::optional<int64_t> size = Number<int64_t>(TakeField(line), INT64_MAX);
  const std::string_view hash_field = TakeField(line);
  // FormatPlaces() pads the hash to 16 digits, so one that lost a digit is refused, not taken for
  // another hash.
  const std::optional<uint64_t> hash =
      hash_field.size() == 16 ? Number<uint64_t>(hash_field, UINT64_MAX, 16) : std::nullopt;
  const std::optional<int32_t> chapter = Number<int32_t>(TakeField(line), INT32_MAX);
  const std::optional<int64_t> row = Number<int64_t>(TakeField(line), INT64_MAX);
  if (!size || !hash || !chapter || !row) return std::nullopt;
  if (!line.starts_with('/') || line.size() > kMaxPathBytes) return std::nullopt;
  entry.book = {std::string(line), *size, *hash};
  entry.place = {*chapter, *row};
  return entry;
}

// What ParseLine() asks of a path, and no line break, which would split the entry in two: a path
// that passes is read back as it was written.
bool Keepable(const BookId& book) {
  return book.path.starts_with('/') && book.path.size() <= kMaxPathBytes &&
         book.path.find('\n') == std::string::npos;
}

}  // namespace

// The count goes in first, so {} and {0} feed different bytes. The state file holds the result, so
// hashing in another way would leave the stored places unmatched.
uint64_t OffsetsHash(const std::vector<int32_t>& kursor) {
  uint64_t hash = 0xcbf29ce484222325u;
  auto add = [&hash](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (value >> shift) & 0xFF;
      hash *= 0x100000001b3u;
    }
  };
  add(static_cast<uint32_t>(kursor.size()));
  for (const int32_t offset : kursor) add(static_cast<uint32_t>(offset));
  return hash;
}

std::vector<BookPlace> ParsePlaces(std::string_view text) {
  std::vector<BookPlace> places;
  const size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, first_end) != kPlacesHeader) {
    return places;
  }
  text.remove_prefix(first_end + 1);
  while (!text.empty() && places.size() < kMaxBooks) {
    const size_t end = text.find('\n');
    // A line without its line break is one cut short.
    if (end == std::string_view::npos) break;
    const std::optional<BookPlace> entry = ParseLine(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (entry && !PlaceOf(places, entry->book)) places.push_back(*entry);
  }
  return places;
}

std::string FormatPlaces(const std::vector<BookPlace>& places) {
  std::string text(kPlacesHeader);
  text += '\n';
  size_t count = 0;
  for (const BookPlace& entry : places) {
    if (count == kMaxBooks) break;
    if (!Keepable(entry.book)) continue;
    // With signs the longest numbers take 20 + 16 + 11 + 20 characters, and the blanks four: 71
    // and the closing zero fit.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%lld %016llx %ld %lld ",
                  static_cast<long long>(entry.book.size),
                  static_cast<unsigned long long>(entry.book.offsets),
                  static_cast<long>(entry.place.chapter), static_cast<long long>(entry.place.row));
    text += numbers;
    text += entry.book.path;
    text += '\n';
    ++count;
  }
  return text;
}

std::vector<BookPlace> WithLatest(std::vector<BookPlace> places, const BookPlace& latest) {
  std::erase_if(places, [&latest](const BookPlace& entry) { return entry.book == latest.book; });
  places.insert(places.begin(), latest);
  if (places.size() > kMaxBooks) places.resize(kMaxBooks);
  return places;
}

std::optional<Place> PlaceOf(const std::vector<BookPlace>& places, const BookId& book) {
  for (const BookPlace& entry : places) {
    if (entry.book == book) return entry.place;
  }
  return std::nullopt;
}

void NoteChapterShown(int32_t chapter, int64_t top_row) { shown = Place{chapter, top_row}; }

PlaceKeeper::PlaceKeeper(std::string document_name, int64_t size,
                         const std::vector<int32_t>& kursor)
    : document_name_(std::move(document_name)), size_(size), kursor_(kursor) {
  // `shown` belongs to the file, not to the keeper: left from an earlier run in the same process,
  // it would be kept as this book's place.
  shown.reset();
}

const BookId& PlaceKeeper::Book() {
  if (!book_) book_ = BookId{pc::machine().FullPath(document_name_), size_, OffsetsHash(kursor_)};
  return *book_;
}

void PlaceKeeper::Keep() {
  // A place recalled from the file is in `kept_` too, so going back to it and leaving again writes
  // nothing.
  if (!shown || shown == kept_) return;
  // Set before the write: a failed write is not tried again for the same place, and Recall() still
  // gives it. `read_` stops Recall() from replacing it with the file's older one.
  kept_ = shown;
  read_ = true;
  if (!Keepable(Book())) return;
  std::vector<BookPlace> places;
  // Read afresh before each write, so the other books' places, even ones added since the last
  // read, are carried over.
  if (const std::optional<std::string> text = pc::machine().ReadStateFile(kMaxPlacesBytes)) {
    places = ParsePlaces(*text);
  }
  places = WithLatest(std::move(places), {Book(), *kept_});
  const std::optional<std::string> failure = pc::machine().WriteStateFile(FormatPlaces(places));
  if (failure && !failure_) failure_ = "the place was not kept: " + *failure;
}

std::optional<Place> PlaceKeeper::Recall() {
  if (!read_) {
    read_ = true;
    if (const std::optional<std::string> text = pc::machine().ReadStateFile(kMaxPlacesBytes)) {
      kept_ = PlaceOf(ParsePlaces(*text), Book());
    }
  }
  return kept_;
}

void PlaceKeeper::SayFailure() {
  if (!failure_ || failure_said_) return;
  failure_said_ = true;
  pc::machine().SayOnStderr(*failure_);
}

}  // namespace viewer
