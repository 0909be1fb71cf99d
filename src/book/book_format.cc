// Reading the contents file and the offsets file.
#include "book/book_format.h"

#include <cstring>

namespace book {

const HeadRow* HeadRows::Next() {
  // Zeroed first: a line feed anywhere in the room can then only be the one that ended the line,
  // even when the line holds zero bytes.
  room_.fill('\0');
  const int64_t before = head_.Tell();
  if (head_.Gets(room_.data(), static_cast<int>(room_.size())) == nullptr) return nullptr;
  const char* line_feed =
      static_cast<const char*>(std::memchr(room_.data(), '\n', room_.size() - 1));
  row_.has_line_end = line_feed != nullptr;
  // Text-mode positions count a line end as two bytes and every other character as one.
  const auto taken = static_cast<size_t>(head_.Tell() - before);
  row_.length = taken - (row_.has_line_end ? 2 : 0);
  size_t shown = 0;
  while (shown < room_.size() - 1 && room_[shown] != '\0' && room_[shown] != '\n') ++shown;
  row_.text = std::string_view(room_.data(), shown);
  return &row_;
}

std::vector<int32_t> ReadOffsetValues(pc::Stream& curs, size_t count) {
  // Read straight into the values and turned around in place: a table of millions of chapters
  // is never held twice.
  std::vector<int32_t> values(count);
  values.resize(curs.Read(values.data(), 4, count));
  for (int32_t& value : values) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    value = static_cast<int32_t>(bits);
  }
  return values;
}

}  // namespace book
