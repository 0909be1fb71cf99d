// What `chitalka --help` and `chitalka --version` print, and when they are asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

enum class Language : uint8_t { kEnglish, kRussian };

// The language of the user's messages, from the locale variables in the order the C library
// takes them: LC_ALL, then LC_MESSAGES, then LANG, the first that is set and not empty. Russian
// for "ru" and "ru_*" (ru_RU.UTF-8, ru_UA...), English for everything else.
Language MessagesLanguage(const char* lc_all, const char* lc_messages, const char* lang);

// The usage, in code page 866 as all the program's texts.
std::string_view UsageText(Language language);
// "chitalka VERSION" and a line feed.
std::string VersionText();

// When the first argument is exactly --help or --version, prints the usage (in the language of
// the environment's locale) or the version on standard output and gives the exit status, 0.
// Gives nothing otherwise: the first argument is the document's name, whatever it looks like.
std::optional<int> AnswerInformationRequest(int argc, char** argv);

}  // namespace viewer
