// What `chitalka --help` and `chitalka --version` print, and when they are asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/messages_language.h"

namespace viewer {

// The language of the user's messages (see pc/messages_language.h).
using pc::Language;
using pc::MessagesLanguage;

// The usage, in code page 866 as all the program's texts.
std::string_view UsageText(Language language);
// "chitalka VERSION" and a line feed.
std::string VersionText();

// When the first argument is exactly --help or --version, prints the usage (in the language of
// the environment's locale) or the version on standard output and gives the exit status, 0.
// Gives nothing otherwise: the first argument is the document's name, whatever it looks like.
std::optional<int> AnswerInformationRequest(int argc, char** argv);

}  // namespace viewer
