// A real terminal window on the tests' X server, with a program running in it.
#include "realterm/real_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/codepage.h"

namespace realterm {
namespace {

namespace fs = std::filesystem;

// An unopenable file reads as an empty string, the same as an empty one, so callers that poll
// treat both as "not there yet". Copying until the end of the stream also suits /proc files, whose
// reported size is zero.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The string value of "data" in kitty's JSON answer, unescaped; nullopt if there is none.
std::optional<std::string> JsonData(std::string_view json) {
  // This is a text search, not a JSON parser: it takes the first "data" key and the string that
  // follows its colon.
  const size_t key = json.find("\"data\"");
  if (key == std::string_view::npos) return std::nullopt;
  // With no colon the inner find gives npos, and a search from npos gives npos too, so the next
  // line's check covers both.
  size_t i = json.find('"', json.find(':', key));
  if (i == std::string_view::npos) return std::nullopt;
  std::string out;
  auto hex4 = [&](size_t at) -> std::optional<uint32_t> {
    if (at + 4 > json.size()) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(std::string(json.substr(at, 4)), nullptr, 16));
  };
  // Only a closing quote returns the text. Input that ends inside the string falls out of the loop
  // to nullopt, so a cut-off answer never passes for a whole screen.
  for (++i; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= json.size()) break;
    switch (json[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        std::optional<uint32_t> cp = hex4(i + 1);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xD800 && *cp < 0xDC00 && i + 6 < json.size() && json[i + 1] == '\\') {
          const std::optional<uint32_t> low = hex4(i + 3);
          if (low && *low >= 0xDC00 && *low < 0xE000) {
            cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        console::AppendUtf8(out, *cp);
        break;
      }
      default:
        out += json[i];  // \" \\ \/
    }
  }
  return std::nullopt;
}

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

const char* NameOf(Kind kind) {
  return kind == Kind::kKitty ? "kitty" : "xterm";
}

// GoogleTest finds this through the namespace of its argument, so it has to stay beside Kind.
void PrintTo(Kind kind, std::ostream* out) {
  *out << NameOf(kind);
}

// Nothing is launched until Start. The X server is kept by reference and must outlive this object;
// the test fixture ensures that by declaring x_ before term_.
RealTerminal::RealTerminal(Kind kind, const XServer& x, std::string dir)
    : kind_(kind), x_(x), dir_(std::move(dir)) {}

RealTerminal::~RealTerminal() {
  terminal_.Stop();
  // ProgramRunning is false while program_ is still -1. That guard matters, since kill(-1,
  // SIGKILL) would go to every process the user may signal.
  if (ProgramRunning()) kill(program_, SIGKILL);
  if (!runtime_.empty()) fs::remove_all(runtime_);
}

bool RealTerminal::Start(const Launch& launch, std::string* why) {
  fs::create_directories(dir_);
  const std::string pid_file = dir_ + "/program.pid";
  // A process id left by an earlier run would otherwise be read below as this program's.
  fs::remove(pid_file);
  // The program writes down its process id and becomes the program asked for.
  std::vector<std::string> program = {"sh", "-c", "echo $$ > " + Quote(pid_file) + "; exec \"$@\"",
                                      "sh"};
  // The last "sh" above becomes the script's $0, so these arguments are exactly "$@", with no
  // further quoting needed. exec keeps the process id, so the one written down stays right for the
  // program.
  program.insert(program.end(), launch.argv.begin(), launch.argv.end());

  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (kind_ == Kind::kKitty) {
    // A socket's path must be short, so the runtime directory is not under the build.
    char runtime_template[] = "/tmp/chitalka-kitty-XXXXXX";
    // mkdtemp creates the directory and fills in the Xs in place, which is why the template is a
    // writable array.
    if (mkdtemp(runtime_template) == nullptr) {
      *why = "no runtime directory for kitty";
      return false;
    }
    // Set only once the directory exists, so the destructor removes only what was made here.
    runtime_ = runtime_template;
    const std::string runtime = runtime_;
    fs::create_directories(dir_ + "/config");
    std::ofstream(dir_ + "/config/kitty.conf") << "# the tests' own, so no user's settings apply\n";
    // Mesa's software renderer gives kitty its OpenGL on a server without a GPU. As root (as CI
    // runs) kitty needs nothing more than writable config, cache and runtime directories.
    env = x_.Env({"LIBGL_ALWAYS_SOFTWARE=1", "LP_NUM_THREADS=2",
                  "KITTY_CONFIG_DIRECTORY=" + dir_ + "/config",
                  "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_CACHE_HOME=" + dir_ + "/cache",
                  "XDG_STATE_HOME=" + dir_ + "/state",
                  "XDG_RUNTIME_DIR=" + runtime, "KITTY_DISABLE_WAYLAND=1"});
    // A size ending in "c" is in cells. remember_window_size=no keeps a previous window's size
    // from overriding it, and top-left placement leaves spare pixels on the right and bottom, so
    // the cell grid starts at the window's corner.
    argv = {"kitty",
            "--listen-on",
            "unix:" + runtime + "/kitty.sock",
            "-o",
            "allow_remote_control=yes",
            "-o",
            "font_family=DejaVu Sans Mono",
            "-o",
            "font_size=11",
            "-o",
            "window_padding_width=0",
            "-o",
            "placement_strategy=top-left",
            "-o",
            "remember_window_size=no",
            "-o",
            "initial_window_width=" + std::to_string(launch.cols) + "c",
            "-o",
            "initial_window_height=" + std::to_string(launch.rows) + "c",
            "-o",
            "enable_audio_bell=no",
            "-o",
            "cursor_blink_interval=0",
            "-o",
            "update_check_interval=0",
            "--directory",
            launch.cwd};
  } else {
    fs::create_directories(dir_ + "/prints");
    const std::string prints = dir_ + "/prints";
    env = x_.Env({"XDG_STATE_HOME=" + dir_ + "/state"});
    // Each print is a new command (printerAutoClose), whose file appears whole by its rename;
    // it holds the whole screen (printerExtent), not just the rows inside a scroll region the
    // program has set.
    argv = {"xterm",
            "-geometry",
            std::to_string(launch.cols) + "x" + std::to_string(launch.rows),
            "-fa",
            "DejaVu Sans Mono",
            "-fs",
            "11",
            "-bg",
            "black",
            "-fg",
            "gray",
            "-xrm",
            "XTerm*internalBorder: 0",
            "-xrm",
            "XTerm*scrollBar: false",
            "-xrm",
            "XTerm*printAttributes: 2",
            "-xrm",
            "XTerm*printerAutoClose: true",
            "-xrm",
            "XTerm*printerExtent: true",
            "-xrm",
            "XTerm*printerCommand: cat > " + prints + "/part.$$ && mv " + prints + "/part.$$ " +
                prints + "/screen.$$",
            "-xrm",
            "XTerm*VT100.translations: #override <Key>F12: print(colorAttrs)"};
    // xterm runs the program in the directory it was started in.
  }
  // xterm takes everything after -e as the command, so this must follow its last option. kitty
  // takes the first arguments that are not options as the program.
  if (kind_ == Kind::kXterm) argv.push_back("-e");
  argv.insert(argv.end(), program.begin(), program.end());

  const std::string cwd = fs::current_path();
  // The working directory belongs to the whole test process, so it is put back before the result
  // is even looked at, and a failed start leaves it unchanged.
  if (kind_ == Kind::kXterm) fs::current_path(launch.cwd);
  const bool started = terminal_.Start(argv, env, dir_ + "/terminal.log");
  if (kind_ == Kind::kXterm) fs::current_path(cwd);
  if (!started) {
    *why = std::string(name()) + " could not be started";
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && program_ < 0) {
    const std::string text = ReadWhole(pid_file);
    // The newline shows that echo has written the whole number; without this check a partial read
    // could give a wrong id.
    if (!text.empty() && text.back() == '\n') program_ = std::stoi(text);
    // Checked after the read, so an id written just before the terminal quit is still picked up.
    if (!terminal_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (program_ < 0) {
    *why = std::string(name()) + " started no program (see " + dir_ + "/terminal.log)";
    return false;
  }
  const std::optional<std::string> window = x_.WindowOf(terminal_.pid());
  if (!window) {
    *why = std::string(name()) + " shows no window";
    return false;
  }
  window_ = *window;
  const auto size = x_.SizeOf(window_);
  if (!size) {
    *why = std::string(name()) + "'s window has no size";
    return false;
  }
  // kitty's window is a pixel larger than its cells each way; xterm's is its cells.
  cell_width_ = size->first / launch.cols;
  cell_height_ = size->second / launch.rows;
  // The remainder is the border, provided it is smaller than the column or row count. A window 721
  // pixels wide at 80 columns has 9-pixel cells and 1 pixel over, so Resize asks for 120 * 9 + 1 =
  // 1081 pixels for 120 columns.
  extra_width_ = size->first % launch.cols;
  extra_height_ = size->second % launch.rows;
  if (!x_.Focus(window_)) {
    *why = "the window takes no focus";
    return false;
  }
  return true;
}

std::optional<std::string> RealTerminal::KittyText() const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = runtime_ + "/kitty.sock";
  // An exact fit is refused too: the zeroed structure must keep a null byte after the path.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::copy(path.begin(), path.end(), address.sun_path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  // The limit is for each read, not for the whole answer. A read that times out ends the loop
  // below, and what has arrived by then is still checked.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // kitty's remote-control message, as `kitty @ get-text --ansi` sends it.
  const std::string request =
      "\x1bP@kitty-cmd{\"cmd\":\"get-text\",\"version\":[0,26,5],\"no_response\":false,"
      "\"payload\":{\"extent\":\"screen\",\"ansi\":true}}\x1b\\";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return std::nullopt;
  }
  std::string answer;
  char buffer[65536];
  // The answer ends with Esc and a backslash, and may arrive in pieces split anywhere, so the end
  // of the collected text is tested, not of each piece. The length test comes first because size()
  // - 2 would wrap around on a shorter string.
  while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\x1b\\") != 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (answer.find("\"ok\": true") == std::string::npos &&
      answer.find("\"ok\":true") == std::string::npos) {
    return std::nullopt;
  }
  return JsonData(answer);
}

std::optional<std::string> RealTerminal::XtermPrint() const {
  const fs::path prints = dir_ + "/prints";
  // Old prints go before the key is pressed, so that a file found afterwards is not left from an
  // earlier request.
  for (const auto& entry : fs::directory_iterator(prints)) fs::remove(entry.path());
  if (!x_.Xdotool({"key", "--window", window_, "F12"}) && !x_.Xdotool({"key", "F12"})) {
    return std::nullopt;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(prints)) {
      // A "part." file is one that cat may still be writing, so only the renamed ones count. rfind
      // from position 0 tests the prefix alone.
      if (entry.path().filename().string().rfind("screen.", 0) == 0) {
        std::string text = ReadWhole(entry.path());
        fs::remove(entry.path());
        return text;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

std::optional<ShownScreen> RealTerminal::Screen() {
  const std::optional<std::string> dump = kind_ == Kind::kKitty ? KittyText() : XtermPrint();
  if (!dump) return std::nullopt;
  // Replaced only by a successful read, so after a failed wait last() still has a screen to show
  // in the message.
  last_ = ShownScreen::Parse(*dump);
  return last_;
}

bool RealTerminal::WaitFor(const std::function<bool(const ShownScreen&)>& done, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The screen is read at least once, whatever the timeout. No answer counts as "not yet", and
  // because the deadline is looked at only between reads, a slow one can overrun it.
  do {
    const std::optional<ShownScreen> screen = Screen();
    if (screen && done(*screen)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

bool RealTerminal::ProgramRunning() const {
  // Signal 0 delivers nothing and only tests that the process exists. A zombie passes that test,
  // so its state in /proc, the letter after the bracketed name, is read as well.
  return program_ > 0 && kill(program_, 0) == 0 &&
         ReadWhole("/proc/" + std::to_string(program_) + "/stat").find(") Z") == std::string::npos;
}

std::optional<uint64_t> RealTerminal::ProgramWrote() const {
  const std::string io = ReadWhole("/proc/" + std::to_string(program_) + "/io");
  const size_t at = io.find("wchar:");
  if (at == std::string::npos) return std::nullopt;
  // Skips the six characters of "wchar:"; stoull passes over the blank after it. The kernel's
  // count covers every write the process makes, to whatever file.
  return std::stoull(io.substr(at + 6));
}

std::optional<std::pair<int, int>> RealTerminal::ProgramTerminalSize() const {
  // Opening the program's standard output through /proc reaches its terminal device. O_NOCTTY
  // keeps that from becoming the test's own controlling terminal.
  const int fd = open(("/proc/" + std::to_string(program_) + "/fd/1").c_str(),
                      O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  winsize size{};
  const bool ok = ioctl(fd, TIOCGWINSZ, &size) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return std::pair{static_cast<int>(size.ws_col), static_cast<int>(size.ws_row)};
}

bool RealTerminal::Resize(int cols, int rows) {
  if (!x_.Resize(window_, cols * cell_width_ + extra_width_, rows * cell_height_ + extra_height_))
    return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // An unreadable size compares unequal and is tried again. Success means the kernel has the new
    // size, not that the program has redrawn, so callers still wait for the screen.
    if (ProgramTerminalSize() == std::pair{cols, rows}) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool RealTerminal::Screenshot(const std::string& path) const {
  return x_.Screenshot(window_, path);
}

bool RealTerminal::Wheel(bool down, int notches) const {
  // The pointer in the middle of the window, where a person's hand would leave it.
  const auto size = x_.SizeOf(window_);
  if (!size) return false;
  // X reports the wheel as buttons, 4 for up and 5 for down, one click per notch. True means the
  // clicks were sent, not that the program has acted on them.
  return x_.Xdotool({"mousemove", "--window", window_, std::to_string(size->first / 2),
                     std::to_string(size->second / 2)}) &&
         x_.Xdotool({"click", "--repeat", std::to_string(notches), "--delay", "150",
                     down ? "5" : "4"});
}

bool RealTerminal::MiddleClick() const {
  const auto size = x_.SizeOf(window_);
  if (!size) return false;
  return x_.Xdotool({"mousemove", "--window", window_, std::to_string(size->first / 2),
                     std::to_string(size->second / 2)}) &&
         x_.Xdotool({"click", "2"});
}

bool RealTerminal::OpenKittyTab(const std::vector<std::string>& argv) const {
  if (kind_ != Kind::kKitty) return false;
  std::vector<std::string> command = {"kitty", "@", "--to", "unix:" + runtime_ + "/kitty.sock",
                                      "launch", "--type=tab", "--keep-focus"};
  command.insert(command.end(), argv.begin(), argv.end());
  // Runs kitty's own client against this window's socket, and its exit status tells whether the
  // request succeeded.
  return Run(command, x_.Env()).status == 0;
}

bool RealTerminal::FocusKittyTab(int index) const {
  if (kind_ != Kind::kKitty) return false;
  return Run({"kitty", "@", "--to", "unix:" + runtime_ + "/kitty.sock", "focus-tab", "--match",
              "index:" + std::to_string(index)},
             x_.Env())
             .status == 0;
}

}  // namespace realterm
