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

constexpr std::string_view kUsageEnglish = console::Cp866<
    "Usage: chitalka DOCUMENT\n"
    "A full-screen reader for one document divided into chapters.\n"
    "\n"
    "Reads DOCUMENT, and from the current directory head.txt (the chapter titles)\n"
    "and curs.dat (where each chapter starts in DOCUMENT); chitalka-index makes all\n"
    "three from a book. Texts are in code page 866.\n"
    "\n"
    "In the contents list Up, Down, PageUp and PageDown move the bar, Enter opens\n"
    "the chapter under it and Esc (or q) quits; in a chapter the same keys scroll\n"
    "and Esc (or q) goes back. F1 (or h, where the terminal keeps F1) shows the\n"
    "help box.\n"
    "\n"
    "  --help     show this and exit\n"
    "  --version  show the version and exit\n">();

constexpr std::string_view kUsageRussian = console::Cp866<
    "Использование: chitalka ДОКУМЕНТ\n"
    "Читалка одного документа, разделённого на главы, на весь экран.\n"
    "\n"
    "Читает ДОКУМЕНТ и из текущего каталога head.txt (названия глав) и curs.dat\n"
    "(где в ДОКУМЕНТЕ начинается каждая глава); все три файла делает из книги\n"
    "chitalka-index. Тексты в кодовой странице 866.\n"
    "\n"
    "В оглавлении клавиши ВВЕРХ, ВНИЗ, PageUp и PageDown двигают курсор, Enter\n"
    "открывает главу под ним, Esc (или q) завершает работу; в главе те же клавиши\n"
    "листают текст, Esc (или q) возвращает к оглавлению. F1 (или h, где F1 занята\n"
    "терминалом) показывает справку.\n"
    "\n"
    "  --help     показать это и выйти\n"
    "  --version  показать версию и выйти\n">();

}  // namespace

std::string_view UsageText(Language language) {
  return language == Language::kRussian ? kUsageRussian : kUsageEnglish;
}

std::string VersionText() { return std::string("chitalka ") + CHITALKA_VERSION + "\n"; }

std::optional<int> AnswerInformationRequest(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) {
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
