// Large books in the formats people have, and the time it takes to make them readable.
#include "book_making.h"

#include <iconv.h>
#include <zip.h>

#include <cstdio>
#include <fstream>

#include "probe.h"

namespace bench {
namespace {

// Builds one large FB2 book in memory from pool lines, writes it as UTF-8, re-encodes the same
// string as windows-1251, and packs a separately generated EPUB from the same pool.
// WriteMakingInputs must succeed first, as it fills the paths and sizes that MakingRun and
// MakingRows use. MakingRun may be called repeatedly on those inputs: a successful command appends
// its time to the shared samples. MakingRows then turns the samples into a time row and a ratio
// row per format.
constexpr size_t kTargetBytes = 10'000'000;
constexpr size_t kLinesPerChapter = 400;

// The first character boundary at or after byte `at` of UTF-8 text.
size_t Boundary(const std::string& utf8, size_t at) {
  while (at < utf8.size() && (static_cast<uint8_t>(utf8[at]) & 0xC0) == 0x80) ++at;
  // An offset already past the end comes back unchanged, and substr would throw on it. Pool lines
  // are 96 bytes, so the offsets 20 and 50 fit.
  return at;
}

// A pool line as a paragraph of a Russian book: some open with a dash of dialogue, some hold
// quotes, an ellipsis or emphasis, as books have them.
std::string Paragraph(const TextPool& pool, size_t i, bool xhtml) {
  const std::string& line = pool.Utf8(i);
  switch (i % 5) {
    case 0:
      return "— " + line;
    case 1:
      return "«" + line + "»…";
    case 2: {
      // Cyrillic letters take two bytes, so a fixed byte offset can fall inside one. Moving
      // forward to a boundary keeps both cuts valid UTF-8.
      const size_t from = Boundary(line, 20), to = Boundary(line, 50);
      return line.substr(0, from) + (xhtml ? "<i>" : "<emphasis>") +
             line.substr(from, to - from) + (xhtml ? "</i>" : "</emphasis>") + line.substr(to);
    }
    default:
      return line;
  }
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // A failed open leaves the stream failed and the insertion does nothing, so this one test covers
  // both.
  if (!out) *error = path + ": cannot write";
  return static_cast<bool>(out);
}

std::string Fb2(const TextPool& pool) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n"
      "<description><title-info><author><last-name>Автор</last-name></author>"
      "<book-title>Большая книга</book-title></title-info></description>\n<body>\n";
  size_t line = 0;
  // The size is tested only between chapters, so the body always ends on a whole section and
  // overshoots the target by less than one chapter, about 44 KB.
  for (int chapter = 1; xml.size() < kTargetBytes; ++chapter) {
    xml += "<section><title><p>Глава " + std::to_string(chapter) + "</p></title>\n";
    for (size_t i = 0; i < kLinesPerChapter; ++i) xml += "<p>" + Paragraph(pool, line++, false) + "</p>\n";
    xml += "</section>\n";
  }
  return xml + "</body>\n</FictionBook>\n";
}

// The book as windows-1251 with CR LF lines, its declaration saying so. Empty when the C
// library cannot convert it.
std::string Windows1251WithCrLf(const std::string& utf8_fb2) {
  std::string text;
  // One CR is added per line feed, and lines run to about 110 bytes, so a fortieth extra spares a
  // reallocation.
  text.reserve(utf8_fb2.size() + utf8_fb2.size() / 40);
  for (char c : utf8_fb2) {
    if (c == '\n') text += '\r';
    text += c;
  }
  const std::string declared = "encoding=\"utf-8\"";
  // Must come before the output is sized, since the new declaration is 7 bytes longer. Fb2 puts
  // the old one in its first line; without it, find returns npos and replace throws.
  text.replace(text.find(declared), declared.size(), "encoding=\"windows-1251\"");
  iconv_t to_1251 = iconv_open("WINDOWS-1251", "UTF-8");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  if (to_1251 == reinterpret_cast<iconv_t>(-1)) return {};
  // Every character takes at least one byte in UTF-8 and exactly one in windows-1251, so the
  // input's size is always room enough.
  std::string out(text.size(), '\0');
  char* in = text.data();
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  const size_t done = iconv(to_1251, &in, &in_left, &at, &out_left);
  iconv_close(to_1251);
  if (done == static_cast<size_t>(-1) || in_left != 0) return {};
  // Cuts the unused tail: "Глава 1" is 12 bytes in UTF-8 and 7 in windows-1251, leaving 5 over.
  out.resize(out.size() - out_left);
  return out;
}

// Title and body are pasted in unescaped, so both must already be valid markup.
std::string Xhtml(const std::string& title, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
         "<head><title>" + title + "</title></head>\n<body>\n" + body + "</body></html>\n";
}

bool WriteEpub(const TextPool& pool, const std::string& path, uint64_t* text_bytes,
               std::string* error) {
  // The mimetype entry must stay first: EPUB requires it there, uncompressed, and the compression
  // call below addresses it as index 0.
  std::vector<std::pair<std::string, std::string>> members = {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" "
       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
       "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
       "</rootfiles></container>"},
  };
  std::string manifest, spine, nav;
  size_t line = 0;
  *text_bytes = 0;
  // Counts uncompressed chapter documents only; the navigation, package and container files are
  // left out of text_bytes.
  for (int chapter = 1; *text_bytes < kTargetBytes; ++chapter) {
    const std::string id = "c" + std::to_string(chapter);
    std::string body = "<h1>Глава " + std::to_string(chapter) + "</h1>\n";
    for (size_t i = 0; i < kLinesPerChapter; ++i) body += "<p>" + Paragraph(pool, line++, true) + "</p>\n";
    members.push_back({"OEBPS/" + id + ".xhtml", Xhtml("Большая книга", body)});
    *text_bytes += members.back().second.size();
    manifest += "<item id=\"" + id + "\" href=\"" + id +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += "<itemref idref=\"" + id + "\"/>";
    nav += "<li><a href=\"" + id + ".xhtml\">Глава " + std::to_string(chapter) + "</a></li>";
  }
  // The navigation and package documents list every chapter, so they can be built only after the
  // loop.
  members.push_back({"OEBPS/nav.xhtml",
                     Xhtml("Содержание", "<nav xmlns:epub=\"http://www.idpf.org/2007/ops\" "
                                         "epub:type=\"toc\"><ol>" + nav + "</ol></nav>")});
  members.push_back({"OEBPS/content.opf",
                     "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                     "version=\"3.0\"><metadata/><manifest><item id=\"nav\" href=\"nav.xhtml\" "
                     "media-type=\"application/xhtml+xml\" properties=\"nav\"/>" +
                         manifest + "</manifest><spine>" + spine + "</spine></package>"});
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    *error = path + ": cannot create the archive";
    return false;
  }
  for (const auto& [name, bytes] : members) {
    // The last argument, 0, leaves the buffer owned by members, and libzip reads it only in
    // zip_close. The strings must therefore stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      *error = path + ": " + zip_strerror(archive);
      zip_discard(archive);
      return false;
    }
  }
  zip_set_file_compression(archive, 0, ZIP_CM_STORE, 0);
  // Compression and writing happen here. A failed close leaves the archive open, so it still has
  // to be discarded, after its error text has been read.
  if (zip_close(archive) != 0) {
    *error = path + ": " + zip_strerror(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

uint64_t SizeOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening with ate puts the position at the end, so tellg gives the size. A file that cannot be
  // opened counts as 0.
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

}  // namespace

bool WriteMakingInputs(const TextPool& pool, const std::string& dir, MakingInputs* out,
                       std::string* error) {
  out->fb2_path = dir + "/bolshaya.fb2";
  out->fb2_1251_path = dir + "/bolshaya-1251.fb2";
  out->epub_path = dir + "/bolshaya.epub";
  out->out_dir = dir;
  const std::string fb2 = Fb2(pool);
  if (!WriteFile(out->fb2_path, fb2, error)) return false;
  const std::string fb2_1251 = Windows1251WithCrLf(fb2);
  if (fb2_1251.empty()) {
    *error = out->fb2_1251_path + ": the C library cannot convert the book to windows-1251";
    return false;
  }
  if (!WriteFile(out->fb2_1251_path, fb2_1251, error)) return false;
  if (!WriteEpub(pool, out->epub_path, &out->epub_text_bytes, error)) return false;
  // Sizes are taken from disk once the writers have closed their files; for the EPUB this is the
  // compressed size, unlike epub_text_bytes.
  out->fb2_bytes = SizeOf(out->fb2_path);
  out->fb2_1251_bytes = SizeOf(out->fb2_1251_path);
  out->epub_bytes = SizeOf(out->epub_path);
  return true;
}

void MakingRun(const MakingInputs& inputs, const std::string& index_binary, MakingSamples* samples,
               void (*fail)(const std::string&)) {
  auto time = [&](const std::string& path, std::vector<double>* made, std::vector<double>* read) {
    const CommandRun tool =
        RunCommand({index_binary, "--force", "--out", inputs.out_dir, path});
    // The generated books are well-formed and hold nothing the code page lacks but punctuation.
    if (tool.diagnostics.find("not well-formed") != std::string::npos ||
        tool.diagnostics.find("as '?'") != std::string::npos) {
      fail("chitalka-index " + path + " read the book wrongly:\n" + tool.diagnostics);
    }
    // A failed command adds no sample, so the tool's and cat's vectors can differ in length.
    if (!tool.ok) {
      fail("chitalka-index " + path + ": " + tool.error);
    } else {
      made->push_back(tool.ms);
    }
    // Read once and thrown away, as the tool reads it: not piped into this process.
    const CommandRun cat = RunCommand({"sh", "-c", "exec cat \"$0\" >/dev/null", path});
    // The shell received the path as $0, so blanks or quotes in it are not parsed as script.
    if (!cat.ok) {
      fail("cat " + path + ": " + cat.error);
    } else {
      read->push_back(cat.ms);
    }
  };
  time(inputs.fb2_path, &samples->fb2_ms, &samples->fb2_cat_ms);
  time(inputs.fb2_1251_path, &samples->fb2_1251_ms, &samples->fb2_1251_cat_ms);
  time(inputs.epub_path, &samples->epub_ms, &samples->epub_cat_ms);
}

std::vector<Row> MakingRows(const MakingSamples& samples, const MakingInputs& inputs) {
  std::vector<Row> rows;
  auto add = [&](const std::string& what, const std::vector<double>& made,
                 const std::vector<double>& read) {
    Row time;
    time.label = "make a book from " + what;
    time.unit = Unit::kMillis;
    time.chitalka = made;
    time.other = read;
    time.other_name = "cat";
    time.goal = Goal::kAtMost;
    time.limit = 1000;
    time.goal_text = "<= 1000 ms";
    rows.push_back(time);
    // The copy keeps both sample sets and the unit; only the label and the goal change, the limit
    // now being a multiple of cat's time instead of milliseconds.
    Row ratio = time;
    ratio.label = "make a book from " + what + " / read it once";
    ratio.goal = Goal::kRatioAtMost;
    ratio.limit = 10;
    ratio.goal_text = "<= 10 x cat";
    rows.push_back(ratio);
  };
  // Reused for all three labels, which works because add builds its own strings from it before the
  // next snprintf.
  char what[128];
  std::snprintf(what, sizeof what, "a %.1f MB FB2 (chitalka-index)",
                static_cast<double>(inputs.fb2_bytes) / 1e6);
  add(what, samples.fb2_ms, samples.fb2_cat_ms);
  std::snprintf(what, sizeof what, "that FB2 as %.1f MB of windows-1251 with CR LF lines",
                static_cast<double>(inputs.fb2_1251_bytes) / 1e6);
  add(what, samples.fb2_1251_ms, samples.fb2_1251_cat_ms);
  std::snprintf(what, sizeof what, "a %.1f MB EPUB of %.1f MB XHTML",
                static_cast<double>(inputs.epub_bytes) / 1e6,
                static_cast<double>(inputs.epub_text_bytes) / 1e6);
  add(what, samples.epub_ms, samples.epub_cat_ms);
  return rows;
}

}  // namespace bench
