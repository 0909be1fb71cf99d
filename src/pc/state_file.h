// The reader's own state file: where it lives, reading it with a limit, and replacing it whole.
//
// The file is small and the reader's alone ($XDG_STATE_HOME/chitalka/places). Nothing here is a
// fault the reader shows: a file that is missing or cannot be read is simply not there, and a
// write that fails says why, for one line on standard error after the screen is given back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The file's name in its directory.
inline constexpr std::string_view kStateFileName = "places";

// The directory for the values of XDG_STATE_HOME and HOME (either may be null): the first
// if it is an absolute path (a relative one counts as unset, as the base directory rules have it),
// else HOME's .local/state; with "/chitalka" after it. Nothing when neither gives one.
std::optional<std::string> StateDirectory(const char* xdg_state_home, const char* home);

// The whole file at `path`: nothing if it is missing, cannot be read, is not a regular file or
// holds more than `limit` bytes.
std::optional<std::string> ReadFileWithin(const std::string& path, size_t limit);

// Puts `bytes` in `dir`/`name`, making `dir` and its missing parents first (only the owner may
// enter them). The bytes go to a new file beside it, which is flushed to the disk and then renamed
// over the old one: a reader of the file, or one after a crash, finds the old file or the new,
// never half of one. Nothing on success, else what failed and why, naming the file.
std::optional<std::string> ReplaceFile(const std::string& dir, std::string_view name,
                                       std::string_view bytes);

// The name as a path from the root, its links and dots resolved where the file exists (else the
// name put after the working directory), for telling one file from another.
std::string FullPathOf(std::string_view name);

}  // namespace pc
