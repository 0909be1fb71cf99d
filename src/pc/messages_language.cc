// The language of the user's messages, as the locale variables give it.
#include "pc/messages_language.h"

#include <cstdlib>
#include <string_view>

namespace pc {
namespace {

// Chooses Russian or English from the first locale value that is neither null nor empty, so a set
// LC_ALL hides the other two whatever it names.
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

Language MessagesLanguage(const char* lc_all, const char* lc_messages, const char* lang) {
  const char* locale = IsSet(lc_all) ? lc_all : IsSet(lc_messages) ? lc_messages : lang;
  if (!IsSet(locale)) return Language::kEnglish;
  const std::string_view name(locale);
  // "ru_RU.UTF-8" matches but "rus" does not; testing the size first keeps name[2] from being read
  // on a bare "ru".
  const bool russian = name.starts_with("ru") && (name.size() == 2 || name[2] == '_' ||
                                                  name[2] == '.' || name[2] == '@');
  return russian ? Language::kRussian : Language::kEnglish;
}

Language MessagesLanguageOfEnvironment() {
  return MessagesLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace pc
