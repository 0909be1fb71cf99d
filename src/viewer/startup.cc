// Start-up and shutdown: the command line, the three files, the contents and offset tables.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "book/book_format.h"
#include "console/console.h"
#include "console/cp866_text.h"
#include "console/printable.h"
#include "pc/machine.h"
#include "viewer/reading_place.h"
#include "viewer/usage.h"
#include "viewer/viewer.h"

namespace viewer {

uint32_t Num_glav = 0;

namespace {

// A failed start-up ends with this status, so a script can tell it from a normal end.
constexpr int kStartupFailed = 1;

constexpr std::string_view kNoFileMessage = console::Cp866<"\n Не задан файл для обработки !!! ">();
// Followed by the name of the file that would not open.
constexpr std::string_view kMissingFileMessage =
    console::Cp866<"\n Файл  файл , где ты  где ты ? ">();

// The name goes out as the user gave it: it is in the terminal's encoding already, not in the
// code page of the program's own texts. Only its control characters are not: a name may hold
// anything, and it must not drive the terminal.
void SayMissing(const char* name) {
  pc::machine().WriteStdout(kMissingFileMessage);
  pc::machine().WriteStdoutAsGiven(console::Printable(name));
  pc::machine().EndStartupMessage();
}

}  // namespace

ContentsTable ReadContents(pc::Stream& fhead) {
  ContentsTable buf_hed;
  book::HeadRows rows(fhead);
  // The rest of a line too long for one read is dropped, so that it does not become an entry.
  bool rest_of_line = false;
  while (const book::HeadRow* row = rows.Next()) {
    if (!rest_of_line) buf_hed.Add(row->text.substr(0, kTitleWidth));
    rest_of_line = !row->has_line_end;
  }
  return buf_hed;
}

int32_t DocumentSize(pc::Stream& ftext) {
  const int64_t size = ftext.Size();
  // A size that cannot be told limits nothing: reading stops at the end of the file anyway.
  if (size < 0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

std::vector<int32_t> ReadOffsets(pc::Stream& fkursor, uint32_t entries, int32_t document_size) {
  const size_t count = static_cast<size_t>(entries) + 1;
  std::vector<int32_t> kursor = book::ReadOffsetValues(fkursor, count);
  for (int32_t& value : kursor) value = std::clamp(value, 0, document_size);
  kursor.resize(count, document_size);
  return kursor;
}

void AttachConsole() {
  pc::machine().AttachScreen(&console::screen());
  console::SetBell([] { pc::machine().Beep(); });
}

namespace {

// What the program is loading, for the message should memory run out meanwhile. Kept in a fixed
// array: when memory has run out, a message had better not need any.
using Loading = std::array<char, 48>;

template <typename... Args>
void NoteLoading(Loading& loading, const char* format, Args... args) {
  std::snprintf(loading.data(), loading.size(), format, args...);
}

// While it lives, the machine keeps the place before the program ends or stops without coming
// back through the screens' loops.
class KeepingPlace {
 public:
  explicit KeepingPlace(PlaceKeeper& place) {
    pc::machine().KeepBeforeLeaving([&place](bool ending) {
      place.Keep();
      if (ending) place.SayFailure();
    });
  }
  ~KeepingPlace() { pc::machine().KeepBeforeLeaving(nullptr); }
  KeepingPlace(const KeepingPlace&) = delete;
  KeepingPlace& operator=(const KeepingPlace&) = delete;
};

int RunReader(int argc, char** argv, Loading& loading) {
  const char(&fnamehead)[9] = book::kHeadFileName;
  const char(&fnamekurs)[9] = book::kCursFileName;

  if (const std::optional<int> status = AnswerInformationRequest(argc, argv)) return *status;

  if (argc < 2) {
    pc::machine().WriteStdout(kNoFileMessage);
    pc::machine().EndStartupMessage();
    return kStartupFailed;
  }
  std::unique_ptr<pc::Stream> ftext = pc::Stream::Open(argv[1], "rt");
  if (ftext == nullptr) {
    SayMissing(argv[1]);
    return kStartupFailed;
  }
  std::unique_ptr<pc::Stream> fhead = pc::Stream::Open(fnamehead, "rt");
  if (fhead == nullptr) {
    SayMissing(fnamehead);
    return kStartupFailed;
  }
  std::unique_ptr<pc::Stream> fkursor = pc::Stream::Open(fnamekurs, "rb");
  if (fkursor == nullptr) {
    SayMissing(fnamekurs);
    return kStartupFailed;
  }

  NoteLoading(loading, "%s", fnamehead);
  const ContentsTable buf_hed = ReadContents(*fhead);
  Num_glav = static_cast<uint32_t>(buf_hed.size());
  NoteLoading(loading, "%s", fnamekurs);
  const std::vector<int32_t> kursor = ReadOffsets(*fkursor, Num_glav, DocumentSize(*ftext));

  // The place is written each time a chapter is left, and when the program ends or stops by a
  // way that does not come back here.
  PlaceKeeper place(argv[1], ftext->Size(), kursor);
  const KeepingPlace keeping(place);

  // The terminal becomes the full screen only now, so a failure above leaves it as it was.
  NoteLoading(loading, "the screen");
  pc::machine().StartScreen();
  AttachConsole();
  const SubScreens sub_screens{
      [&loading, &place](const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& text) {
        NoteLoading(loading, "chapter %d", poz + 1);
        TextView(p_kursor, poz, text);
        NoteLoading(loading, "the screen");
        place.Keep();
      },
      BoxHelpHeld,
      [&loading, &place](const std::vector<int32_t>& p_kursor, int32_t poz, pc::Stream& text,
                         const ChapterOpening* opening) {
        NoteLoading(loading, "chapter %d", poz + 1);
        const int32_t shown = ReadChapters(p_kursor, poz, text, opening);
        NoteLoading(loading, "the screen");
        place.Keep();
        return shown;
      },
      [&place] { return place.Recall(); }};
  ContentsScreen(buf_hed, kursor, *ftext, sub_screens);

  console::textbackground(console::Colour::kBlack);
  console::clrscr();
  pc::machine().EndScreen();
  place.SayFailure();
  ftext.reset();
  fhead.reset();
  fkursor.reset();
  return 0;
}

}  // namespace

int Run(int argc, char** argv) {
  Loading loading{};
  try {
    return RunReader(argc, argv, loading);
  } catch (const std::bad_alloc&) {
    // Like any start-up failure, and the terminal given back first, so that the line shows.
    pc::machine().EndScreen();
    std::array<char, 96> line{};
    std::snprintf(line.data(), line.size(), "not enough memory to load %s", loading.data());
    pc::machine().SayOnStderr(line.data());
    return kStartupFailed;
  }
}

}  // namespace viewer
