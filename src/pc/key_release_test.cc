/*
 * Checks the key inference by feeding it keystrokes with made-up times and comparing the whole
 * list of events it appends. The timeline cases go through RunTimeline, which plays the caller's
 * part and stamps each event with the time it came out. The other tests call OnKey, Expire and
 * ReleaseAll themselves, to look at the deadline between calls or to reach what a timeline can't,
 * such as a late caller or several keys in one read. No real clock is used, so the results don't
 * depend on the speed of the machine.
 */
#include "pc/key_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_printers.h"

namespace pc {
namespace {

using S = ScanCode;
using A = KeyAction;
// Releases are expected in terms of the window, but the gaps between keystrokes are partly plain
// numbers. Those meant as repeats go up to 60 ms and must stay below the window, and the 500 ms of
// the initial delay must stay above it.
constexpr uint64_t kWindow = KeyReleaseInference::kReleaseWindowMs;

// An event with the time it goes in or comes out. Comparing the time too makes a release that
// comes a millisecond early or late fail a case.
struct Timed {
  uint64_t ms;
  KeyEvent key;
  friend bool operator==(const Timed&, const Timed&) = default;
  // GoogleTest finds this by argument-dependent lookup and prints a failed comparison with it.
  friend void PrintTo(const Timed& t, std::ostream* os) {
    *os << "at " << t.ms << ' ';
    PrintTo(t.key, os);
  }
};

// A keystroke from a terminal that never reports releases.
Timed Stroke(uint64_t ms, ScanCode code, uint8_t mods = 0) {
  // The action is kPress even where a repeat is expected: for such a key OnKey doesn't read the
  // action, but decides by the key held and the time.
  return {ms, KeyEvent{code, A::kPress, mods, true}};
}
// What the inference should put out: release_unreported stays true on its events, the made-up
// releases included.
Timed Inferred(uint64_t ms, ScanCode code, KeyAction action, uint8_t mods = 0) {
  return {ms, KeyEvent{code, action, mods, true}};
}
// With release_unreported false the event takes OnKey's other path and should come out unchanged.
Timed Reported(uint64_t ms, ScanCode code, KeyAction action) {
  return {ms, KeyEvent{code, action, 0, false}};
}

// Runs the inference the way the machine does: whenever a deadline comes before the next input,
// Expire() is called exactly at it; after the last input, until nothing is held.
std::vector<Timed> RunTimeline(const std::vector<Timed>& input) {
  KeyReleaseInference inference;
  std::vector<Timed> out;
  auto collect = [&out](uint64_t ms, const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) out.push_back({ms, e});
  };
  auto expire_until = [&](uint64_t ms) {
    // A deadline equal to the next input's time is left to OnKey, which must then release the key
    // itself before it takes the new keystroke. The case at the window's end relies on this: with
    // a window of 90, the stroke at 90 gives a release and a press, both at 90.
    while (inference.Deadline() && *inference.Deadline() < ms) {
      uint64_t at = *inference.Deadline();
      std::vector<KeyEvent> events;
      inference.Expire(at, events);
      collect(at, events);
      // Without this check an Expire() that kept the key would make the loop run forever; the test
      // fails instead.
      if (inference.Deadline() == at) {
        ADD_FAILURE() << "Expire() at the deadline " << at << " left it in place";
        return;
      }
    }
  };
  for (const Timed& in : input) {
    expire_until(in.ms);
    std::vector<KeyEvent> events;
    inference.OnKey(in.key, in.ms, events);
    collect(in.ms, events);
  }
  // Later than any deadline in the cases, so the last key's release is part of every result that
  // has one to infer.
  expire_until(UINT64_MAX);
  return out;
}

TEST(KeyReleaseInferenceTest, Timelines) {
  struct Case {
    std::string name;
    std::vector<Timed> input;
    std::vector<Timed> expected;
  };
  // With a window of 90, strokes at 0, 33, 66 and 99 each move the deadline on, and the release
  // comes at 99 + 90 = 189. Strokes at 0, 500 and 540 give a press, a release at 90, a second
  // press, a repeat and a release at 630. The modifiers 5 are kModCtrl | kModShift (4 + 1): the
  // release carries those of the latest keystroke, not of the press.
  const std::vector<Case> cases = {
      {"a tap is one press and a release a window later",
       {Stroke(1000, S::kDown)},
       {Inferred(1000, S::kDown, A::kPress), Inferred(1000 + kWindow, S::kDown, A::kRelease)}},
      {"a held key repeats and is released a window after its last repeat",
       {Stroke(0, S::kDown), Stroke(33, S::kDown), Stroke(66, S::kDown), Stroke(99, S::kDown)},
       {Inferred(0, S::kDown, A::kPress), Inferred(33, S::kDown, A::kRepeat),
        Inferred(66, S::kDown, A::kRepeat), Inferred(99, S::kDown, A::kRepeat),
        Inferred(99 + kWindow, S::kDown, A::kRelease)}},
      {"the terminal's initial repeat delay makes the first repeat a new press",
       {Stroke(0, S::kUp), Stroke(500, S::kUp), Stroke(540, S::kUp)},
       {Inferred(0, S::kUp, A::kPress), Inferred(kWindow, S::kUp, A::kRelease),
        Inferred(500, S::kUp, A::kPress), Inferred(540, S::kUp, A::kRepeat),
        Inferred(540 + kWindow, S::kUp, A::kRelease)}},
      {"another key releases the one held before it is pressed",
       {Stroke(0, S::kDown), Stroke(20, S::kPageDown)},
       {Inferred(0, S::kDown, A::kPress), Inferred(20, S::kDown, A::kRelease),
        Inferred(20, S::kPageDown, A::kPress), Inferred(20 + kWindow, S::kPageDown, A::kRelease)}},
      {"keys in turns",
       {Stroke(0, S::kA), Stroke(10, S::kB), Stroke(20, S::kA)},
       {Inferred(0, S::kA, A::kPress), Inferred(10, S::kA, A::kRelease),
        Inferred(10, S::kB, A::kPress), Inferred(20, S::kB, A::kRelease),
        Inferred(20, S::kA, A::kPress), Inferred(20 + kWindow, S::kA, A::kRelease)}},
      {"just inside the window: a repeat",
       {Stroke(0, S::kEnter), Stroke(kWindow - 1, S::kEnter)},
       {Inferred(0, S::kEnter, A::kPress), Inferred(kWindow - 1, S::kEnter, A::kRepeat),
        Inferred(2 * kWindow - 1, S::kEnter, A::kRelease)}},
      {"at the window's end: released, then pressed again",
       {Stroke(0, S::kEnter), Stroke(kWindow, S::kEnter)},
       {Inferred(0, S::kEnter, A::kPress), Inferred(kWindow, S::kEnter, A::kRelease),
        Inferred(kWindow, S::kEnter, A::kPress), Inferred(2 * kWindow, S::kEnter, A::kRelease)}},
      {"modifiers go with every event of the key",
       {Stroke(0, S::kC, kModCtrl), Stroke(40, S::kC, kModCtrl | kModShift)},
       {Inferred(0, S::kC, A::kPress, kModCtrl), Inferred(40, S::kC, A::kRepeat, 5),
        Inferred(40 + kWindow, S::kC, A::kRelease, 5)}},
      {"reported events pass straight through",
       {Reported(0, S::kDown, A::kPress), Reported(500, S::kDown, A::kRepeat),
        Reported(900, S::kDown, A::kRelease)},
       {Reported(0, S::kDown, A::kPress), Reported(500, S::kDown, A::kRepeat),
        Reported(900, S::kDown, A::kRelease)}},
      {"a reported event of another key releases the inferred one first",
       {Stroke(0, S::kDown), Reported(10, S::kLeftShift, A::kPress)},
       {Inferred(0, S::kDown, A::kPress), Inferred(10, S::kDown, A::kRelease),
        Reported(10, S::kLeftShift, A::kPress)}},
      {"a reported event of the same key takes over from the inference",
       {Stroke(0, S::kDown), Reported(10, S::kDown, A::kRelease)},
       {Inferred(0, S::kDown, A::kPress), Reported(10, S::kDown, A::kRelease)}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTimeline(c.input), c.expected) << c.name;
}

TEST(KeyReleaseInferenceTest, DeadlineFollowsTheLastKeystroke) {
  KeyReleaseInference inference;
  std::vector<KeyEvent> out;
  EXPECT_EQ(inference.Deadline(), std::nullopt);
  // Only the key of the Stroke is used here; the time that counts is the second argument, 100.
  inference.OnKey(Stroke(0, S::kUp).key, 100, out);
  EXPECT_EQ(inference.Deadline(), 100 + kWindow);
  inference.OnKey(Stroke(0, S::kUp).key, 130, out);
  EXPECT_EQ(inference.Deadline(), 130 + kWindow);
  // One millisecond before the deadline, 219 with a window of 90, nothing may be released, so the
  // output still holds just the press and the repeat.
  inference.Expire(130 + kWindow - 1, out);
  EXPECT_EQ(out.size(), 2u);
  inference.Expire(130 + kWindow, out);
  EXPECT_EQ(out.back(), Inferred(0, S::kUp, A::kRelease).key);
  EXPECT_EQ(inference.Deadline(), std::nullopt);
  // A reported key is never held by inference, so it sets no deadline however long it stays down.
  inference.OnKey(Reported(0, S::kUp, A::kPress).key, 400, out);
  EXPECT_EQ(inference.Deadline(), std::nullopt);
}

TEST(KeyReleaseInferenceTest, ALateKeystrokeReleasesFirstEvenWithoutExpire) {
  KeyReleaseInference inference;
  std::vector<KeyEvent> out;
  inference.OnKey(Stroke(0, S::kUp).key, 0, out);
  // The key is the same as the one held, so without the Expire() inside OnKey this would come out
  // as a repeat a second after the press.
  inference.OnKey(Stroke(0, S::kUp).key, 1000, out);
  EXPECT_EQ(out, (std::vector<KeyEvent>{Inferred(0, S::kUp, A::kPress).key,
                                        Inferred(0, S::kUp, A::kRelease).key,
                                        Inferred(0, S::kUp, A::kPress).key}));
}

// Keystrokes that come in one read were typed one after another: each but the last is a tap,
// let go before the next key, whether it is another key or the same again.
TEST(KeyReleaseInferenceTest, AKeystrokeFollowedAtOnceByAnotherIsATap) {
  KeyReleaseInference inference;
  std::vector<KeyEvent> out;
  const KeyEvent down{S::kDown, A::kPress, 0, true};
  const KeyEvent enter{S::kEnter, A::kPress, 0, true};
  inference.OnKey(down, 0, out, /*another_follows=*/true);
  // The tap before was released within its own call, so nothing is held and this is a press again,
  // though the key and the time are the same.
  inference.OnKey(down, 0, out, /*another_follows=*/true);
  inference.OnKey(enter, 0, out, /*another_follows=*/false);
  EXPECT_EQ(inference.Deadline(), kWindow);  // the last is held until its window passes
  inference.Expire(kWindow, out);
  const std::vector<KeyEvent> expected = {down,  {S::kDown, A::kRelease, 0, true},
                                          down,  {S::kDown, A::kRelease, 0, true},
                                          enter, {S::kEnter, A::kRelease, 0, true}};
  EXPECT_EQ(out, expected);
}

// A key held and repeating whose keystrokes piled up in one read (the program was busy) moves
// once for each of them.
TEST(KeyReleaseInferenceTest, KeystrokesOfAHeldKeyInOneReadAreTapsAfterItsRepeat) {
  KeyReleaseInference inference;
  std::vector<KeyEvent> out;
  const KeyEvent down{S::kDown, A::kPress, 0, true};
  inference.OnKey(down, 0, out);
  // 60 ms after the press is inside the window, so this is a repeat first; the release follows
  // because another keystroke does.
  inference.OnKey(down, 60, out, /*another_follows=*/true);
  // Nothing is held by now, so this is a press. It is left held, which is why the expected events
  // end without a release.
  inference.OnKey(down, 60, out);
  const std::vector<KeyEvent> expected = {
      down, {S::kDown, A::kRepeat, 0, true}, {S::kDown, A::kRelease, 0, true}, down};
  EXPECT_EQ(out, expected);
}

// A legacy key's repeats type its character again, as the terminal's auto-repeat does.
TEST(KeyReleaseInferenceTest, RepeatsOfAKeyThatTypesKeepItsCharacter) {
  KeyReleaseInference inference;
  std::vector<KeyEvent> out;
  // The one test here whose keystroke has a text, so the one that would notice a repeat losing it.
  const KeyEvent typed{S::kA, A::kPress, 0, true, U'ф'};
  inference.OnKey(typed, 0, out);
  inference.OnKey(typed, 30, out);
  inference.Expire(30 + kWindow, out);
  const std::vector<KeyEvent> expected = {typed, KeyEvent{S::kA, A::kRepeat, 0, true, U'ф'},
                                          KeyEvent{S::kA, A::kRelease, 0, true, 0}};
  EXPECT_EQ(out, expected);
}

// The focus gone elsewhere: every key down is let go, each once, with its modifiers; keys already
// up stay up, and nothing is left for the inference's window.
TEST(KeyReleaseInferenceTest, LosingTheFocusLetsGoOfEveryKeyDown) {
  // `before` is fed in at time 0 and `released` is what ReleaseAll() alone must append.
  struct Case {
    std::string name;
    std::vector<KeyEvent> before;
    std::vector<KeyEvent> released;
  };
  const KeyEvent shift_down{S::kLeftShift, A::kPress, 0, false};
  // The Shift bit shows that the release made up for a reported key keeps the modifiers stored at
  // its press. The repeat in the second case must not store the key again, or it would be released
  // twice.
  const KeyEvent down{S::kDown, A::kPress, kModShift, false};
  const std::vector<Case> cases = {
      {"nothing down", {}, {}},
      {"a reported key held and repeating",
       {down, {S::kDown, A::kRepeat, kModShift, false}},
       {{S::kDown, A::kRelease, kModShift, false}}},
      {"two reported keys, in the order they went down",
       {shift_down, down},
       {{S::kLeftShift, A::kRelease, 0, false}, {S::kDown, A::kRelease, kModShift, false}}},
      {"a reported key let go already", {down, {S::kDown, A::kRelease, kModShift, false}}, {}},
      {"a key held by inference", {{S::kUp, A::kPress, 0, true}}, {{S::kUp, A::kRelease, 0, true}}},
      {"a release of a key never seen down", {{S::kEnter, A::kRelease, 0, false}}, {}},
  };
  for (const Case& c : cases) {
    KeyReleaseInference inference;
    std::vector<KeyEvent> out;
    for (const KeyEvent& key : c.before) inference.OnKey(key, 0, out);
    // Drops the presses, repeats and releases OnKey has put out, so that the comparison sees only
    // what ReleaseAll() adds.
    out.clear();
    inference.ReleaseAll(out);
    EXPECT_EQ(out, c.released) << c.name;
    EXPECT_EQ(inference.Deadline(), std::nullopt) << c.name;
    out.clear();
    // A second loss of focus with no key pressed in between must add nothing, which holds only if
    // the first call cleared both the inferred key and the reported ones.
    inference.ReleaseAll(out);
    EXPECT_TRUE(out.empty()) << c.name << ": let go twice";
  }
}

}  // namespace
}  // namespace pc
