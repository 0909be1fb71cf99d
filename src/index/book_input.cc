// The kinds of input and the way each is read.
#include "index/book_input.h"

#include <algorithm>
#include <cctype>

#include "console/codepage.h"
#include "index/book_source.h"
#include "index/encoding.h"
#include "index/epub.h"
#include "index/fb2.h"
#include "index/html.h"
#include "index/xml_input.h"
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
  // In UTF-16 the markup's ASCII is every other byte.
  std::string narrowed;
  const bool utf16le = bytes.starts_with("\xFF\xFE"), utf16be = bytes.starts_with("\xFE\xFF");
  if (utf16le || utf16be) {
    for (size_t i = utf16le ? 2 : 3; i < bytes.size() && narrowed.size() < kSniffedBytes; i += 2) {
      narrowed += bytes[i];
    }
  }
  // XML begins with its declaration or its root, after a byte order mark and blanks at most.
  std::string_view head = narrowed.empty() ? bytes.substr(0, kSniffedBytes) : narrowed;
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<' &&
      head.find("<FictionBook") != std::string_view::npos) {
    return InputKind::kFb2;
  }
  if (LooksLikeHtml(head)) return InputKind::kHtml;
  return InputKind::kText;
}

namespace {

// The warning for a windows-1251 input's undefined bytes, if it had any.
std::optional<Diagnostic> UndefinedBytesWarning(const DecodedText& decoded,
                                                const std::string& input_name) {
  if (decoded.undefined_bytes == 0) return std::nullopt;
  return Diagnostic{input_name, decoded.first_undefined_line,
                    std::to_string(decoded.undefined_bytes) +
                        (decoded.undefined_bytes == 1 ? " byte" : " bytes") +
                        " 0x98, which windows-1251 leaves undefined, written as '?', the first "
                        "on this line"};
}

// A book that declares windows-1251, decoded as that, its undefined bytes written as '?'.
std::optional<DecodedText> DeclaredWindows1251(std::string_view bytes) {
  DecodedText decoded;
  size_t bad = 0, first = 0;
  std::optional<std::string> text = Windows1251ToUtf8(bytes, bad, decoded.undefined_bytes, first);
  if (!text) return std::nullopt;
  decoded.text = std::move(*text);
  if (decoded.undefined_bytes > 0) {
    decoded.first_undefined_line =
        1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(first), '\n'));
  }
  return decoded;
}

bool IsUtf8Name(std::string_view name) {
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "UTF-8" || upper == "UTF8";
}

bool HasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
}

// The XML in UTF-8 with a declaration that says so, on as many lines as the one it had, so that
// the parser's line numbers stay those of the input.
std::string DeclaredUtf8(std::string_view xml) {
  const size_t end = DeclarationEnd(xml);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out.append(static_cast<size_t>(std::count(xml.begin(), xml.begin() + static_cast<ptrdiff_t>(end), '\n')),
             '\n');
  out += xml.substr(end);
  return out;
}

// An FB2 as libxml2 will read it. What some tools write is not in the encoding it declares, and
// libxml2 would make a book of mojibake or question marks of it: one that declares none or UTF-8
// and is no UTF-8 is decoded as a text would be; one that declares another encoding and is UTF-8
// beyond ASCII (converted, the declaration left as it was) is read as UTF-8. Each says so.
SourceBook ReadAnyFb2(std::string_view bytes, const std::string& input_name,
                      std::optional<Diagnostic>& error, std::vector<Diagnostic>& said) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return ReadFb2(bytes, input_name, error);  // UTF-16, told by its byte order mark
  }
  const std::string declared = DeclaredEncoding(bytes);
  const bool says_utf8 = declared.empty() || IsUtf8Name(declared);
  if (!says_utf8) {
    // libxml2 reads windows-1251 with iconv, which stops the book at the byte the code page
    // leaves undefined; such a book is decoded here instead.
    if (IsWindows1251Name(declared) && bytes.find('\x98') != std::string_view::npos &&
        !ValidUtf8(bytes)) {
      if (const std::optional<DecodedText> decoded = DeclaredWindows1251(bytes)) {
        SourceBook book = ReadFb2(DeclaredUtf8(decoded->text), input_name, error);
        if (auto warning = UndefinedBytesWarning(*decoded, input_name)) {
          book.warnings.insert(book.warnings.begin(), *warning);
        }
        return book;
      }
    }
    if (!HasNonAscii(bytes) || !ValidUtf8(bytes)) return ReadFb2(bytes, input_name, error);
    said.push_back({input_name, 0, "declares " + declared + " but is UTF-8: read as UTF-8"});
    return ReadFb2(DeclaredUtf8(bytes), input_name, error);
  }
  // Whether it is UTF-8 is asked only of a book that libxml2 did not read cleanly, so that the
  // books that are cost nothing more.
  SourceBook book = ReadFb2(bytes, input_name, error);
  if ((!error && book.warnings.empty()) || ValidUtf8(bytes)) return book;
  std::optional<Diagnostic> undecoded;
  DecodedText decoded = DecodeText(bytes, input_name, std::nullopt, undecoded);
  if (undecoded || decoded.read_as.empty()) return book;
  error.reset();
  if (decoded.form == InputEncoding::kCp866) {
    decoded.text = console::Cp866TextToUtf8(decoded.text);
  }
  said.push_back({input_name, 0,
                  (declared.empty() ? std::string("declares no encoding")
                                    : "declares " + declared) +
                      " and is not UTF-8: read as " + decoded.read_as});
  return ReadFb2(DeclaredUtf8(decoded.text), input_name, error);
}

// A web page as libxml2's HTML parser will read it: in UTF-8. Its encoding is the one --from names,
// or the one it names itself; one that names none is guessed as a text is, and so is one that
// names UTF-8 and is not. One in UTF-8 beyond ASCII that names another encoding (saved again,
// its <meta> left as it was) is UTF-8. Each guess and each such mend is said.
std::optional<std::string> DecodedPage(std::string_view bytes, const std::string& input_name,
                                       const std::optional<std::string>& from,
                                       std::optional<Diagnostic>& error,
                                       std::vector<Diagnostic>& said,
                                       std::vector<Diagnostic>& warned) {
  const bool has_bom = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                       bytes.starts_with("\xFE\xFF");
  const std::string declared = from || has_bom ? "" : DeclaredCharset(bytes);
  std::optional<std::string> name = from;
  if (!from && !declared.empty() && !IsUtf8Name(declared)) {
    if (HasNonAscii(bytes) && ValidUtf8(bytes)) {
      said.push_back({input_name, 0, "declares " + declared + " but is UTF-8: read as UTF-8"});
    } else if (IsKnownEncoding(declared)) {
      name = declared;
    }
  }
  std::optional<DecodedText> declared_1251;
  if (name && !from && IsWindows1251Name(*name)) declared_1251 = DeclaredWindows1251(bytes);
  DecodedText decoded =
      declared_1251 ? std::move(*declared_1251) : DecodeText(bytes, input_name, name, error);
  if (error) return std::nullopt;
  if (decoded.form == InputEncoding::kCp866) decoded.text = console::Cp866TextToUtf8(decoded.text);
  if (decoded.form == InputEncoding::kUtf8 && !ValidUtf8(decoded.text)) {
    // --from utf8 leaves a text's bad bytes to the maker, which names their line; the parser
    // would take the page for Latin-1 instead.
    error = Diagnostic{input_name, 0, "not valid UTF-8; name its encoding with --from"};
    return std::nullopt;
  }
  if (!decoded.read_as.empty()) {
    said.push_back({input_name, 0,
                    (declared.empty() ? std::string("read as ")
                                      : "declares " + declared + " and is not it: read as ") +
                        decoded.read_as});
  }
  if (decoded.mended_bytes > 0) {
    said.push_back({input_name, 0,
                    std::to_string(decoded.mended_bytes) +
                        (decoded.mended_bytes == 1 ? " byte that is" : " bytes that are") +
                        " not UTF-8 written as '?'; name the encoding with --from if the page "
                        "is in another"});
  }
  if (auto warning = UndefinedBytesWarning(decoded, input_name)) warned.push_back(*warning);
  if (decoded.text.starts_with("\xEF\xBB\xBF")) decoded.text.erase(0, 3);
  return std::move(decoded.text);
}

}  // namespace

MadeBook MakeBookFromInput(std::string_view bytes, const std::string& input_name,
                           const MakeOptions& options) {
  std::optional<Diagnostic> error;
  InputKind kind = KindOf(bytes);
  if (kind == InputKind::kText &&
      (EndsWithNoCase(input_name, ".html") || EndsWithNoCase(input_name, ".htm") ||
       EndsWithNoCase(input_name, ".xhtml"))) {
    kind = InputKind::kHtml;
  }
  switch (kind) {
    case InputKind::kFb2: {
      std::vector<Diagnostic> said = UnusedOptions(options, input_name, "an FB2");
      SourceBook source = ReadAnyFb2(bytes, input_name, error, said);
      return LaidOut(std::move(source), std::move(error), std::move(said));
    }
    case InputKind::kZippedFb2: {
      std::string failure;
      const std::optional<ZipArchive> zip = ZipArchive::Open(bytes, failure);
      if (!zip) return Refused({input_name, 0, "not a zip archive that can be read: " + failure});
      // A Mac's archiver adds "__MACOSX/._kniga.fb2", the file's resource fork, beside it.
      std::vector<std::string> books;
      for (const auto& name : zip->Names()) {
        const std::string_view base = std::string_view(name).substr(name.rfind('/') + 1);
        if (EndsWithNoCase(name, ".fb2") && !name.starts_with("__MACOSX/") &&
            !base.starts_with("._")) {
          books.push_back(name);
        }
      }
      if (books.empty()) {
        return Refused({input_name, 0, "a zip archive with neither an FB2 nor an EPUB in it"});
      }
      const std::optional<std::string> member = zip->Read(books.front(), failure);
      if (!member) return Refused({input_name, 0, books.front() + ": cannot be read: " + failure});
      std::vector<Diagnostic> said = UnusedOptions(options, input_name, "an FB2");
      if (books.size() > 1) {
        said.push_back({input_name, 0,
                        "the archive holds " + std::to_string(books.size()) + " FB2s; " +
                            books.front() + " is made, " + books[1] +
                            (books.size() > 2 ? " and " + std::to_string(books.size() - 2) +
                                                    " more"
                                              : std::string()) +
                            " left out"});
      }
      SourceBook source = ReadAnyFb2(*member, input_name, error, said);
      return LaidOut(std::move(source), std::move(error), std::move(said));
    }
    case InputKind::kEpub: {
      SourceBook source = ReadEpub(bytes, input_name, error);
      return LaidOut(std::move(source), std::move(error),
                     UnusedOptions(options, input_name, "an EPUB"));
    }
    case InputKind::kHtml: {
      std::vector<Diagnostic> said, warned;
      const std::optional<std::string> page =
          DecodedPage(bytes, input_name, options.from, error, said, warned);
      if (!page) return Refused(std::move(*error));
      SourceBook source =
          ReadHtml(*page, input_name, options.heading ? &*options.heading : nullptr, error);
      source.warnings.insert(source.warnings.begin(), warned.begin(), warned.end());
      return LaidOut(std::move(source), std::move(error), std::move(said));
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
  if (decoded.mended_bytes > 0 && !made.error) {
    made.warnings.insert(made.warnings.begin(),
                         {input_name, decoded.first_mended_line,
                          std::to_string(decoded.mended_bytes) +
                              (decoded.mended_bytes == 1 ? " byte that is" : " bytes that are") +
                              " not UTF-8 in a UTF-8 text written as '?', the first on this "
                              "line; name the encoding with --from if the text is in another"});
  }
  if (auto warning = UndefinedBytesWarning(decoded, input_name); warning && !made.error) {
    made.warnings.insert(made.warnings.begin(), *warning);
  }
  return made;
}

}  // namespace book
