// The kinds of input and the way each is read.
#include "index/book_input.h"

#include <algorithm>
#include <cctype>

#include "index/book_source.h"
#include "index/encoding.h"
#include "index/epub.h"
#include "index/fb2.h"
#include "index/zip_archive.h"

namespace book {
namespace {

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr size_t kSniffedBytes = 4096;

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

MadeBook Refused(Diagnostic error) {
  MadeBook made;
  made.error = std::move(error);
  return made;
}

MadeBook LaidOut(SourceBook source, std::optional<Diagnostic> error,
                 std::vector<Diagnostic> said) {
  if (error) return Refused(std::move(*error));
  source.notes.insert(source.notes.begin(), said.begin(), said.end());
  return LayOutBook(std::move(source));
}

// What the options for plain texts do not do to a book that has its own markup.
std::vector<Diagnostic> UnusedOptions(const MakeOptions& options, const std::string& name,
                                      const char* kind) {
  std::vector<Diagnostic> said;
  if (options.from) {
    said.push_back({name, 0, std::string("--from is for plain texts; ") + kind +
                                 " is read in the encoding it declares"});
  }
  if (options.heading) {
    said.push_back({name, 0, std::string("--heading is for plain texts; ") + kind +
                                 " has its chapters marked"});
  }
  return said;
}

}  // namespace

InputKind KindOf(std::string_view bytes) {
  if (bytes.starts_with(kZipMagic)) {
    std::string failure;
    const std::optional<ZipArchive> zip = ZipArchive::Open(bytes, failure);
    if (zip && (zip->Has("META-INF/container.xml") || zip->Has("mimetype"))) {
      return InputKind::kEpub;
    }
    return InputKind::kZippedFb2;
  }
  // XML begins with its declaration or its root, after a byte order mark and blanks at most.
  std::string_view head = bytes.substr(0, kSniffedBytes);
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<' &&
      head.find("<FictionBook") != std::string_view::npos) {
    return InputKind::kFb2;
  }
  return InputKind::kText;
}

MadeBook MakeBookFromInput(std::string_view bytes, const std::string& input_name,
                           const MakeOptions& options) {
  std::optional<Diagnostic> error;
  switch (KindOf(bytes)) {
    case InputKind::kFb2: {
      SourceBook source = ReadFb2(bytes, input_name, error);
      return LaidOut(std::move(source), std::move(error),
                     UnusedOptions(options, input_name, "an FB2"));
    }
    case InputKind::kZippedFb2: {
      std::string failure;
      const std::optional<ZipArchive> zip = ZipArchive::Open(bytes, failure);
      if (!zip) return Refused({input_name, 0, "not a zip archive that can be read: " + failure});
      std::optional<std::string> member;
      for (const auto& name : zip->Names()) {
        if (!EndsWithNoCase(name, ".fb2")) continue;
        member = zip->Read(name, failure);
        if (!member) return Refused({input_name, 0, name + ": cannot be read: " + failure});
        break;
      }
      if (!member) return Refused({input_name, 0, "a zip archive with neither an FB2 nor an EPUB in it"});
      SourceBook source = ReadFb2(*member, input_name, error);
      return LaidOut(std::move(source), std::move(error),
                     UnusedOptions(options, input_name, "an FB2"));
    }
    case InputKind::kEpub: {
      SourceBook source = ReadEpub(bytes, input_name, error);
      return LaidOut(std::move(source), std::move(error),
                     UnusedOptions(options, input_name, "an EPUB"));
    }
    case InputKind::kText:
      break;
  }
  DecodedText decoded = DecodeText(bytes, input_name, options.from, error);
  if (error) return Refused(std::move(*error));
  MadeBook made = MakeBook(decoded.text, input_name, decoded.form,
                           options.heading ? &*options.heading : nullptr);
  if (!decoded.read_as.empty() && !made.error) {
    made.notes.insert(made.notes.begin(), {input_name, 0, "read as " + decoded.read_as});
  }
  return made;
}

}  // namespace book
