// The language of the user's messages, as the locale variables give it.
#pragma once

#include <cstdint>

namespace pc {

enum class Language : uint8_t { kEnglish, kRussian };

// The language of the user's messages, from the locale variables in the order the C library
// takes them: LC_ALL, then LC_MESSAGES, then LANG, the first that is set and not empty. Russian
// for "ru" and "ru_*" (ru_RU.UTF-8, ru_UA...), English for everything else.
Language MessagesLanguage(const char* lc_all, const char* lc_messages, const char* lang);

// The same from this process's environment.
Language MessagesLanguageOfEnvironment();

}  // namespace pc
