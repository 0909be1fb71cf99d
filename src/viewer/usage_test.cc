/*
 * Checks what the program tells about itself: the language it picks from the locale variables, the
 * help text in both languages, and the version line. The first tests call the text functions
 * directly. The later ones run the whole program on a scripted machine and compare its standard
 * output with those same functions, so the wording is checked in one place and the command line in
 * another. The machine is installed globally, so it has to be installed before a run and removed
 * before it is destroyed.
 */
#include "viewer/usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "pc/scripted_machine.h"
#include "viewer/screen_test_fixture.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

TEST(UsageTest, TheLanguageFollowsTheFirstLocaleVariableThatIsSet) {
  // An empty variable counts as unset: "", "", "ru" gives Russian. The first one with text decides
  // alone, so "", "en_US.UTF-8", "ru_RU.UTF-8" is English. The code has to be exactly "ru", alone
  // or before '_' or '.', which is why "rus" is English.
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Language language;
  } cases[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "ru_RU.UTF-8", Language::kRussian},
      {"", "", "ru", Language::kRussian},
      {nullptr, nullptr, "ru_UA.KOI8-U", Language::kRussian},
      {nullptr, nullptr, "ru.UTF-8", Language::kRussian},
      {"C", nullptr, "ru_RU.UTF-8", Language::kEnglish},  // LC_ALL over everything
      {nullptr, "ru_RU.UTF-8", "en_GB.UTF-8", Language::kRussian},
      {"", "en_US.UTF-8", "ru_RU.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "rus", Language::kEnglish},
      {nullptr, nullptr, "C.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "uk_UA.UTF-8", Language::kEnglish},
  };
  for (const auto& c : cases) {
    // The arguments go in order of precedence. The message puts "-" for a null, since a null char
    // pointer must not be streamed.
    EXPECT_EQ(MessagesLanguage(c.lc_all, c.lc_messages, c.lang), c.language)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(UsageTest, BothUsagesNameTheFilesReadAndTheOptions) {
  for (const Language language : {Language::kEnglish, Language::kRussian}) {
    // The usage is kept in code page 866, so it is converted before it is compared with the UTF-8
    // literals here.
    const std::string usage = console::Cp866TextToUtf8(UsageText(language));
    for (const char* word : {"chitalka", "head.txt", "curs.dat", "chitalka-index", "--help",
                             "--version", "Esc", "F1", "Backspace"}) {
      EXPECT_NE(usage.find(word), std::string::npos) << word << " in\n" << usage;
    }
    // The help box's second key, for terminals that keep F1, Esc's, and a pager's letters.
    const bool english = language == Language::kEnglish;
    for (const char* keys :
         {english ? "F1 (or h" : "F1 (или h", english ? "Esc (or q)" : "Esc (или q)",
          english ? "(or k, j, b and Space)" : "(или k, j, b и пробел)"}) {
      EXPECT_NE(usage.find(keys), std::string::npos) << keys << " in\n" << usage;
    }
    EXPECT_TRUE(usage.ends_with("\n"));
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
      size_t characters = 0;
      // Counts characters, not bytes, as a Cyrillic letter takes two bytes in UTF-8. NextUtf8
      // moves pos on; the loop has no other step.
      for (size_t pos = start; pos < end;) characters += console::NextUtf8(usage, pos) ? 1 : 0;
      EXPECT_LE(characters, 79u) << usage.substr(start, end - start);
    }
  }
  EXPECT_TRUE(console::Cp866TextToUtf8(UsageText(Language::kEnglish)).starts_with("Usage: "));
  EXPECT_TRUE(console::Cp866TextToUtf8(UsageText(Language::kRussian))
                  .starts_with("Использование: chitalka ДОКУМЕНТ\n"));
}

TEST(UsageTest, TheVersionIsTheProjects) {
  EXPECT_EQ(VersionText(), "chitalka " CHITALKA_VERSION "\n");
}

class InformationRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScreenOn(machine); }
  // The machine is a member of the fixture, so it is uninstalled here, before the fixture's
  // destruction would leave a dangling pointer. LC_ALL would otherwise carry over to later tests
  // in the process.
  void TearDown() override {
    pc::InstallMachine(nullptr);
    unsetenv("LC_ALL");
  }

  int RunWith(std::vector<std::string> args) {
    // The name goes in before any pointer is taken, since an insertion can move the strings. The
    // closing null is not counted: {"--help"} gives an argc of 2.
    args.insert(args.begin(), "chitalka");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return viewer::Run(static_cast<int>(args.size()), argv.data());
  }

  pc::ScriptedMachine machine;
};

TEST_F(InformationRequestTest, HelpAndVersionAsTheFirstArgumentAnswerAndEndWithZero) {
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(RunWith({"--help"}), 0);
  EXPECT_EQ(machine.stdout_text(), UsageText(Language::kRussian));

  // A new machine starts with empty output, so the exact comparison below covers one run only.
  machine = pc::ScriptedMachine();
  pc::InstallMachine(&machine);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(RunWith({"--help", "kniga.txt"}), 0);
  EXPECT_EQ(machine.stdout_text(), UsageText(Language::kEnglish));

  machine = pc::ScriptedMachine();
  pc::InstallMachine(&machine);
  EXPECT_EQ(RunWith({"--version"}), 0);
  EXPECT_EQ(machine.stdout_text(), VersionText());
}

TEST_F(InformationRequestTest, AnythingElseIsTheDocumentsName) {
  // Only the exact spelling in the first argument is an option. Case, a leading blank, an added
  // letter or a value makes it a document's name, which is not found: status 1, with the name
  // ending the message.
  for (const char* name : {"-h", "--HELP", "--help=1", " --help", "--versions", "-v"}) {
    machine = pc::ScriptedMachine();
    pc::InstallMachine(&machine);
    EXPECT_EQ(RunWith({name}), 1) << name;
    const std::string said = console::Cp866TextToUtf8(machine.stdout_text());
    EXPECT_TRUE(said.ends_with(std::string("где ты ? ") + name)) << said;
  }
}

}  // namespace
}  // namespace viewer
