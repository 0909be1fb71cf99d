// The book maker: chapters from "# " titles, code page 866, wrapping, and safe writing.
#include "index/book_maker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>

#include "console/codepage.h"
#include "index/book_format.h"

namespace book {
namespace {

constexpr std::string_view kTitleMarker = "# ";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kTabWidth = 8;

// Control bytes that the reader can only show as their glyph: every one but the few that a line
// cannot hold (NUL ends it, LF and CR end it, 0x1A ends the file) or that the screen acts on
// (bell, backspace, tab).
bool ShowsAsGlyph(uint8_t byte) {
  if (byte == 0x7F) return true;
  if (byte == 0x00 || byte >= 0x20) return false;
  return byte != 0x07 && byte != 0x08 && byte != '\t' && byte != '\n' && byte != '\r' &&
         byte != 0x1A;
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// How a replaced character is named in a warning.
std::string NameOfCharacter(char32_t ch) {
  std::string name;
  if (ch >= 0x20 && !(ch >= 0x7F && ch < 0xA0)) {
    name += '\'';
    console::AppendUtf8(name, ch);
    name += "' ";
  }
  return name + "U+" + Hex(static_cast<unsigned>(ch), 4);
}

void ExpandTab(std::string& out) {
  out.append(kTabWidth - out.size() % kTabWidth, ' ');
}

void NoteReplacement(std::vector<std::string>& replaced, std::string name) {
  for (const auto& seen : replaced) {
    if (seen == name) return;
  }
  replaced.push_back(std::move(name));
}

// One input line (without its line end) in code page 866. Characters the document cannot hold are
// replaced by '?' and named in replaced. Gives the message for malformed UTF-8.
std::optional<std::string> ConvertLine(std::string_view raw, InputEncoding from, std::string& out,
                                       std::vector<std::string>& replaced) {
  size_t pos = 0;
  size_t column = 1;
  while (pos < raw.size()) {
    if (from == InputEncoding::kCp866) {
      const auto byte = static_cast<uint8_t>(raw[pos++]);
      if (byte == '\t') {
        ExpandTab(out);
      } else if (byte >= 0x20 || ShowsAsGlyph(byte)) {
        out += static_cast<char>(byte);
      } else {
        out += '?';
        NoteReplacement(replaced, "byte 0x" + Hex(byte, 2));
      }
      continue;
    }
    const size_t start = pos;
    const std::optional<char32_t> ch = console::NextUtf8(raw, pos);
    if (!ch) {
      return "not valid UTF-8 (byte 0x" + Hex(static_cast<uint8_t>(raw[start]), 2) + " in column " +
             std::to_string(column) + "); for a file in code page 866 use --from cp866";
    }
    ++column;
    if (*ch == U'\t') {
      ExpandTab(out);
      continue;
    }
    const std::optional<uint8_t> text_byte = console::Cp866Of(*ch);
    if (text_byte && *text_byte >= 0x20 && *text_byte != 0x7F) {
      out += static_cast<char>(*text_byte);
      continue;
    }
    if (!text_byte) {
      const std::optional<uint8_t> glyph_byte = console::ControlByteOfGlyph(*ch);
      if (glyph_byte && ShowsAsGlyph(*glyph_byte)) {
        out += static_cast<char>(*glyph_byte);
        continue;
      }
    }
    out += '?';
    NoteReplacement(replaced, NameOfCharacter(*ch));
  }
  return std::nullopt;
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimEnd(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

void AppendInt32Le(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Chapter {
  std::string title;
  std::vector<std::string> text;
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, size_t width) {
  std::vector<std::string> pieces;
  // Spaces of the first line's indentation are no place to break.
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  size_t no_break_before = indent;
  while (line.size() > width) {
    size_t cut = std::string_view::npos;
    for (size_t i = width + 1; i-- > no_break_before + 1;) {
      if (line[i] == ' ' && line[i - 1] != ' ') {
        cut = i;
        break;
      }
    }
    if (cut == std::string_view::npos) {
      pieces.emplace_back(line.substr(0, width));
      line.remove_prefix(width);
    } else {
      pieces.emplace_back(TrimEnd(line.substr(0, cut)));
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    no_break_before = 0;
  }
  if (!line.empty() || pieces.empty()) pieces.emplace_back(line);
  return pieces;
}

MadeBook MakeBook(std::string_view input, std::string_view input_name, InputEncoding from) {
  MadeBook made;
  const std::string name{input_name};
  auto refuse = [&](int line, std::string text) {
    made.error = Diagnostic{name, line, std::move(text)};
    made.warnings.clear();
    made.files = {};
    return made;
  };

  if (from == InputEncoding::kUtf8 && input.starts_with(kUtf8Bom)) input.remove_prefix(3);
  // A DOS editor may close the file with 0x1A; it marks the end and is no character.
  if (from == InputEncoding::kCp866 && input.ends_with('\x1A')) input.remove_suffix(1);

  std::vector<Chapter> chapters;
  int line_number = 0;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    std::string_view raw = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    ++line_number;
    if (raw.ends_with('\r')) raw.remove_suffix(1);

    const bool is_title = raw.starts_with(kTitleMarker);
    if (is_title) raw.remove_prefix(kTitleMarker.size());
    std::string line;
    std::vector<std::string> replaced;
    if (auto malformed = ConvertLine(raw, from, line, replaced)) {
      return refuse(line_number, *malformed);
    }
    if (!replaced.empty()) {
      made.warnings.push_back(
          {name, line_number, "replaced by '?', not in code page 866: " + JoinNames(replaced)});
    }

    if (is_title) {
      const std::string_view title = Trim(line);
      if (title.empty()) return refuse(line_number, "empty chapter title");
      if (title.size() > kMaxTitleLength) {
        made.warnings.push_back({name, line_number,
                                 "title is " + std::to_string(title.size()) +
                                     " characters; head.txt keeps the first " +
                                     std::to_string(kMaxTitleLength)});
      }
      chapters.push_back({std::string{title}, {}});
      continue;
    }
    const std::string_view text = TrimEnd(line);
    if (chapters.empty()) {
      if (text.empty()) continue;
      return refuse(
          line_number,
          "text before the first chapter title (a chapter begins with a line \"# Title\")");
    }
    chapters.back().text.emplace_back(text);
  }
  if (chapters.empty()) {
    return refuse(0, "no chapter titles (a chapter begins with a line \"# Title\")");
  }

  BookFiles& files = made.files;
  std::vector<size_t> offsets;
  for (Chapter& chapter : chapters) {
    while (!chapter.text.empty() && chapter.text.back().empty()) chapter.text.pop_back();
    offsets.push_back(files.document.size());
    auto add_line = [&](std::string_view line) {
      for (const auto& piece : WrapLine(line, kMaxLineLength)) {
        files.document += piece;
        files.document += "\r\n";
      }
    };
    add_line(chapter.title);
    for (const auto& line : chapter.text) add_line(line);
    files.head += TrimEnd(std::string_view{chapter.title}.substr(0, kMaxTitleLength));
    files.head += "\r\n";
  }
  offsets.push_back(files.document.size());
  if (files.document.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return refuse(0, "the document would be larger than the 2 GiB its offsets can reach");
  }
  for (size_t offset : offsets) AppendInt32Le(files.curs, static_cast<uint32_t>(offset));
  return made;
}

std::string DocumentNameFor(const std::filesystem::path& input) {
  return input.filename().replace_extension(".txt").string();
}

namespace {

namespace fs = std::filesystem;

// A new file beside target, created exclusively so that it can be nobody else's.
std::FILE* CreateTemporary(const fs::path& target, fs::path& temporary) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary.replace_filename("." + target.filename().string() + ".tmp" +
                               Hex(static_cast<unsigned>(random() & 0xFFFFFF), 6));
    if (std::FILE* file = std::fopen(temporary.c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Writes bytes under a temporary name beside target; gives the message of a failure.
std::optional<std::string> WriteTemporary(const fs::path& target, std::string_view bytes,
                                          fs::path& temporary) {
  std::FILE* file = CreateTemporary(target, temporary);
  if (!file) return std::string{"cannot create a file in its directory: "} + std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return std::nullopt;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return std::string{"cannot write: "} + std::strerror(written ? errno : write_errno);
}

}  // namespace

std::vector<Diagnostic> WriteBookFiles(const BookFiles& files, const fs::path& dir,
                                       const std::string& document_name, const fs::path& input,
                                       bool force) {
  std::vector<Diagnostic> problems;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    problems.push_back({dir.string(), 0, "no such directory"});
    return problems;
  }
  struct Output {
    fs::path path;
    std::string_view bytes;
    fs::path temporary;
  };
  Output outputs[] = {
      {(dir / document_name).lexically_normal(), files.document, {}},
      {(dir / kHeadFileName).lexically_normal(), files.head, {}},
      {(dir / kCursFileName).lexically_normal(), files.curs, {}},
  };
  for (const auto& out : outputs) {
    const bool exists = fs::exists(fs::symlink_status(out.path, ec));
    if (exists && fs::equivalent(out.path, input, ec)) {
      problems.push_back({out.path.string(), 0, "is the input; it is never replaced"});
    } else if (exists && fs::is_directory(out.path, ec)) {
      problems.push_back({out.path.string(), 0, "is a directory"});
    } else if (exists && !force) {
      problems.push_back({out.path.string(), 0, "already exists; use --force to replace it"});
    }
  }
  if (!problems.empty()) return problems;

  auto remove_temporaries = [&] {
    for (auto& out : outputs) {
      if (!out.temporary.empty()) fs::remove(out.temporary, ec);
    }
  };
  for (auto& out : outputs) {
    if (auto failure = WriteTemporary(out.path, out.bytes, out.temporary)) {
      out.temporary.clear();
      remove_temporaries();
      problems.push_back({out.path.string(), 0, *failure});
      return problems;
    }
  }
  for (auto& out : outputs) {
    fs::rename(out.temporary, out.path, ec);
    if (ec) {
      problems.push_back({out.path.string(), 0, "cannot rename into place: " + ec.message()});
      remove_temporaries();
      return problems;
    }
    out.temporary.clear();
  }
  return problems;
}

}  // namespace book
