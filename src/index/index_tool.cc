// The chitalka-index command line: options, input, and the messages of the two jobs.
#include "index/index_tool.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "console/printable.h"
#include "index/book_checker.h"
#include "index/book_input.h"
#include "index/book_maker.h"
#include "index/encoding.h"
#include "index/heading.h"

#ifndef CHITALKA_VERSION
#error "CHITALKA_VERSION must be defined by the build"
#endif

namespace book {
namespace {

// Begins usage errors and the version line. kUsage spells the name out itself, so renaming the
// tool means changing both.
constexpr char kProgram[] = "chitalka-index";

constexpr char kUsage[] =
    "Usage: chitalka-index [--from ENCODING] [--heading PATTERN] [--out DIR] [--force] BOOK\n"
    "       chitalka-index --check DOCUMENT\n"
    "\n"
    "Makes the data files of a book for chitalka, or checks them.\n"
    "\n"
    "BOOK is an FB2 (or .fb2.zip), an EPUB, a saved web page (.html, .htm), or a\n"
    "text file in which each line that starts with \"# \" begins a chapter and gives\n"
    "its title. From it the tool writes the document (BOOK's name with .txt),\n"
    "head.txt and curs.dat, in code page 866 with CR LF line ends.\n"
    "\n"
    "  --from ENCODING  the encoding of a text or page BOOK: utf8, cp866,\n"
    "                   windows-1251, koi8-r or any name iconv knows; guessed\n"
    "                   when not given (a page's own <meta> first)\n"
    "  --heading PATTERN\n"
    "                   in a text or page BOOK, chapters begin at the lines\n"
    "                   the regular expression (PCRE2) matches, e.g. '^Глава '\n"
    "  --out DIR        write the files into DIR instead of the current directory\n"
    "  --force          replace files that already exist\n"
    "  --check          check DOCUMENT with head.txt and curs.dat of the current\n"
    "                   directory, as chitalka reads them; writes nothing\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done (no problems), 1 input refused or problems found,\n"
    "2 wrong command line.\n";

// What the command line asked for. The optional members tell a value that was given from one that
// was not, which the --check conflict test needs. files may hold any number while arguments are
// read, but Make and Check take front(), so exactly one must be left by then.
struct Options {
  bool check = false;
  bool force = false;
  std::optional<std::string> from;
  std::optional<HeadingPattern> heading;
  std::optional<std::string> out_dir;
  std::vector<std::string> files;
};

// One line of a report. The reports quote the book's names and titles, which may hold anything:
// none of it may drive the terminal.
void Say(std::ostream& stream, const std::string& line) {
  // The line break is added after Printable has run, so it is not part of what gets filtered.
  stream << console::Printable(line) << "\n";
}

int UsageError(std::ostream& err, const std::string& message) {
  Say(err, kProgram + std::string(": ") + message);
  err << "Try '" << kProgram << " --help' for more information.\n";
  return kExitUsage;
}

std::optional<std::string> ReadFile(const std::string& path, std::string& failure) {
  // A directory opens as a file does and reads as nothing, which would pass for an empty book.
  std::error_code ignored;
  // With an error code, a path that cannot be examined throws nothing and counts as no directory;
  // the open below then reports the failure.
  if (std::filesystem::is_directory(path, ignored)) {
    failure = std::strerror(EISDIR);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    failure = std::strerror(errno);
    return std::nullopt;
  }
  // Read at once into room of the file's size: a book read through a growing buffer is copied
  // over and over, and the memory it passes through costs as much as the reading. Whatever the
  // file holds beyond the size it had (or a pipe, which has none) is read after it.
  std::string bytes;
  // A pipe cannot seek: size becomes -1, the block below is skipped, and the loop reads
  // everything.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    // If the file shrank in the meantime, the part that was not filled is cut off.
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  // Clears the failure left by a seek or a short read, or the loop below would read nothing.
  // badbit is kept, so a real read error still reaches the check after the loop.
  in.clear(in.rdstate() & std::ios::badbit);
  char piece[1 << 16];
  // The last read usually comes up short and fails the stream, so gcount decides whether it
  // brought anything. From a pipe of 70,000 bytes: 65,536, then 4,464 from a failed read, then 0
  // ends the loop.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.append(piece, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    failure = "read error";
    return std::nullopt;
  }
  return bytes;
}

int Make(const Options& options, std::ostream& out, std::ostream& err) {
  const std::string& input_path = options.files.front();
  std::string failure;
  const std::optional<std::string> input = ReadFile(input_path, failure);
  if (!input) {
    Say(err, input_path + ": cannot read: " + failure);
    return kExitRefused;
  }
  const MadeBook made =
      MakeBookFromInput(*input, input_path, MakeOptions{options.from, options.heading});
  // Notes and warnings are printed before the error is looked at, so they come out even when the
  // book is refused.
  for (const auto& note : made.notes) Say(err, note.Format());
  for (const auto& warning : made.warnings) {
    // The word goes into the text, so that file and line stay in front, as in "warned.md:1:
    // warning: ...".
    Say(err, Diagnostic{warning.file, warning.line, "warning: " + warning.text}.Format());
  }
  if (made.error) {
    Say(err, Diagnostic{made.error->file, made.error->line, "error: " + made.error->text}.Format());
    return kExitRefused;
  }
  const std::filesystem::path dir = options.out_dir.value_or(".");
  const std::string document_name = DocumentNameFor(input_path);
  const std::vector<Diagnostic> problems =
      WriteBookFiles(made.files, dir, document_name, input_path, options.force);
  for (const auto& problem : problems) {
    Say(err, Diagnostic{problem.file, problem.line, "error: " + problem.text}.Format());
  }
  if (!problems.empty()) return kExitRefused;
  // curs holds a 4-byte offset for each chapter and one more for the end: 12 bytes are 3 offsets,
  // so 2 chapters. It must hold at least one offset, or the unsigned subtraction would wrap.
  const size_t chapters = made.files.curs.size() / 4 - 1;
  size_t lines = 0;
  const std::string& document = made.files.document;
  for (size_t at = document.find('\n'); at != std::string::npos; at = document.find('\n', at + 1)) {
    ++lines;
  }
  // lexically_normal turns "./book.txt", which the default directory gives, into "book.txt".
  Say(out, (dir / document_name).lexically_normal().string() + ", head.txt, curs.dat: " +
               std::to_string(chapters) + (chapters == 1 ? " chapter, " : " chapters, ") +
               std::to_string(lines) + (lines == 1 ? " line" : " lines"));
  return kExitOk;
}

int Check(const Options& options, std::ostream& out) {
  // A document that cannot be read comes back as a problem in the report, so there is no separate
  // failure path. The report is the result asked for and goes to out.
  const CheckReport report = CheckBook(LoadStoredBook(options.files.front()));
  for (const auto& problem : report.problems) Say(out, problem.Format());
  Say(out, report.summary);
  return report.problems.empty() ? kExitOk : kExitRefused;
}

}  // namespace

int RunIndexTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone dash is too short for an option and counts as a file name, as does whatever follows
    // "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Answers at once, so mistakes in later arguments are not looked at.
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return kExitOk;
    }
    if (arg == "--version") {
      out << kProgram << " " << CHITALKA_VERSION << "\n";
      return kExitOk;
    }
    if (arg == "--check") {
      options.check = true;
      continue;
    }
    if (arg == "--force") {
      options.force = true;
      continue;
    }
    // Splits at the first '=', so --heading=a=b has the value "a=b". Without one, npos makes name
    // the whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    // --force=x ends here too, since the flags above match only as whole arguments.
    if (name != "--from" && name != "--out" && name != "--heading") {
      return UsageError(err, "unknown option '" + arg + "'");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument even if it begins with a dash, and steps over it so that the loop
      // does not see it as a file.
      value = args[++i];
    } else {
      return UsageError(err, "option '" + name + "' needs a value");
    }
    if (name == "--out") {
      if (value.empty()) return UsageError(err, "option '--out' needs a directory");
      options.out_dir = value;
    } else if (name == "--heading") {
      std::string failure;
      // Compiled here, so that a bad pattern is a usage error before a book is read.
      options.heading = HeadingPattern::Compile(value, failure);
      if (!options.heading) {
        return UsageError(err, "--heading '" + value + "' is no regular expression: " + failure);
      }
    } else if (IsKnownEncoding(value)) {
      options.from = value;
    } else {
      return UsageError(err, "unknown encoding '" + value + "' (try utf8, cp866, windows-1251)");
    }
  }
  // Checked after the loop, since files and options may come in any order.
  if (options.files.empty()) {
    return UsageError(err, options.check ? "no document to check" : "no book to make");
  }
  if (options.files.size() > 1) return UsageError(err, "more than one file given");
  if (options.check && (options.force || options.from || options.out_dir || options.heading)) {
    return UsageError(err,
                      "--check takes no --from, --heading, --out or --force: it writes nothing");
  }
  return options.check ? Check(options, out) : Make(options, out, err);
}

}  // namespace book
