// chitalka --help and chitalka --version.
#include "viewer/usage.h"

#include <cstring>

#include "console/cp866_text.h"
#include "pc/machine.h"

#ifndef CHITALKA_VERSION
#error "CHITALKA_VERSION must be defined by the build"
#endif

namespace viewer {
namespace {

// The adjacent literals join into one template argument, and the conversion to code page 866
// happens while compiling. The view therefore points at static data and stays valid for the whole
// run.
constexpr std::string_view kUsageEnglish = console::Cp866<
    "Usage: chitalka DOCUMENT\n"
    "A full-screen reader for one document divided into chapters.\n"
    "\n"
    "Reads DOCUMENT, and from the current directory head.txt (the chapter titles)\n"
    "and curs.dat (where each chapter starts in DOCUMENT); chitalka-index makes all\n"
    "three from a book. Texts are in code page 866.\n"
    "\n"
    "In the contents list Up, Down, PageUp and PageDown (or k, j, b and Space) move\n"
    "the bar, Enter opens the chapter under it and Esc (or q) quits; in a chapter\n"
    "the same keys scroll and Esc (or q) goes back. F1 (or h, where the terminal\n"
    "keeps F1) shows the help box.\n"
    "\n"
    "Backspace (or ') in the contents goes back to where the book was left: the\n"
    "chapter read last, with the same line on top, in this run or an earlier one.\n"
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n">();

// Tells the same as the English text, key for key, so a change to one needs its match in the
// other.
constexpr std::string_view kUsageRussian = console::Cp866<
    "Использование: chitalka ДОКУМЕНТ\n"
    "Читалка одного документа, разделённого на главы, на весь экран.\n"
    "\n"
    "Читает ДОКУМЕНТ и из текущего каталога head.txt (названия глав) и curs.dat\n"
    "(где в ДОКУМЕНТЕ начинается каждая глава); все три файла делает из книги\n"
    "chitalka-index. Тексты в кодовой странице 866.\n"
    "\n"
    "В оглавлении клавиши ВВЕРХ, ВНИЗ, PageUp и PageDown (или k, j, b и пробел)\n"
    "двигают курсор, Enter открывает главу под ним, Esc (или q) завершает работу;\n"
    "в главе те же клавиши листают текст, Esc (или q) возвращает к оглавлению.\n"
    "F1 (или h, где F1 занята терминалом) показывает справку.\n"
    "\n"
    "Backspace (или ') в оглавлении возвращает туда, где остановилось чтение:\n"
    "к главе, прочитанной последней, с той же строкой наверху, в этот раз или\n"
    "прежде.\n"
    "\n"
    "  --help     показать это и выйти\n"
    "  --version  показать версию и выйти\n">();

}  // namespace

// English serves for every language but Russian.
std::string_view UsageText(Language language) {
  return language == Language::kRussian ? kUsageRussian : kUsageEnglish;
}

// The first piece is made a std::string so that + joins text; two plain literals cannot be added.
std::string VersionText() { return std::string("chitalka ") + CHITALKA_VERSION + "\n"; }

// Only the first argument counts: "--help book.txt" prints the usage, while "book.txt --help"
// gives nothing. The function does not exit itself; it hands the status to its caller.
std::optional<int> AnswerInformationRequest(int argc, char** argv) {
  // Without a first argument argv[1] is a null pointer, which strcmp must not be given.
  if (argc < 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) {
    // The environment's language is looked up only for the usage; the version line is the same in
    // both languages.
    pc::machine().WriteStdout(UsageText(pc::MessagesLanguageOfEnvironment()));
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    pc::machine().WriteStdout(VersionText());
    return 0;
  }
  return std::nullopt;
}

}  // namespace viewer
