// Fuzz target: the terminal input decoder on any bytes, in any pieces, on a jumping clock.
//
// Input: the kitty flags in force, then a plan of pieces (length, the pause before the next, and
// where between the two an Expire call falls), then the bytes themselves. One decoder takes the
// pieces as planned. A second takes each burst (pieces closer together than the Esc timeout, cut
// where something held falls due) whole: the events must be the same, since a burst's pieces are
// one sequence torn in transit.
// Throughout, nothing held may outgrow the longest sequence kept, what has expired is settled,
// and every key event names a key.
#include <algorithm>
#include <cinttypes>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "pc/input_decoder.h"

namespace fuzz {
namespace {

using pc::InputDecoder;
using pc::InputEvent;
using Events = std::vector<InputEvent>;

struct Piece {
  std::string_view bytes;
  uint64_t at_ms;         // when it arrives
  uint64_t expire_at_ms;  // an Expire call before it, at or after the previous piece
};

void CheckEventsSane(const Events& events) {
  for (const InputEvent& event : events) {
    if (const auto* key = std::get_if<pc::KeyEvent>(&event)) {
      const uint8_t code = pc::MakeCode(key->code);
      FUZZ_CHECK(code != 0 && code < pc::kBreakBit);
      FUZZ_CHECK(key->action <= pc::KeyAction::kRelease);
      FUZZ_CHECK((key->modifiers & ~(pc::kModShift | pc::kModAlt | pc::kModCtrl)) == 0);
    }
  }
}

void CheckHeld(const InputDecoder& decoder, uint64_t now_ms) {
  FUZZ_CHECK(decoder.pending_size() <= InputDecoder::kMaxSequenceBytes);
  if (decoder.pending_size() > 0) FUZZ_CHECK(decoder.Deadline().has_value());
  if (const auto deadline = decoder.Deadline()) FUZZ_CHECK(*deadline > now_ms);
}

void Print(const char* label, const Events& events) {
  std::fprintf(stderr, "%s:", label);
  for (const InputEvent& event : events) {
    if (const auto* key = std::get_if<pc::KeyEvent>(&event)) {
      std::fprintf(stderr, " key(%02x %d %d %d)", pc::MakeCode(key->code),
                   static_cast<int>(key->action), key->modifiers, key->release_unreported);
    } else if (const auto* flags = std::get_if<pc::KittyFlagsReply>(&event)) {
      std::fprintf(stderr, " flags(%" PRIu32 ")", flags->flags);
    } else if (const auto* paste = std::get_if<pc::PastedText>(&event)) {
      std::fprintf(stderr, " paste(%" PRIu32 ")", paste->serial);
    } else {
      std::fprintf(stderr, " attributes");
    }
  }
  std::fprintf(stderr, "\n");
}

// The texts of the pastes among the events from `from` on, taken from the decoder at once (it
// keeps only the last few: nothing for one that more pastes in the same call outran).
using Texts = std::vector<std::optional<std::u32string>>;
void TakePastes(const InputDecoder& decoder, const Events& out, size_t from, Texts& texts) {
  for (size_t i = from; i < out.size(); ++i) {
    if (const auto* paste = std::get_if<pc::PastedText>(&out[i])) {
      const auto text = decoder.PastedTextOf(paste->serial);
      texts.push_back(text ? std::optional<std::u32string>(*text) : std::nullopt);
    }
  }
}

// Settles whatever is still held, long after the last byte.
void SettleAll(InputDecoder& decoder, uint64_t last_ms, Events& out,
               Texts& texts) {
  const uint64_t end =
      last_ms + std::max(InputDecoder::kEscTimeoutMs, InputDecoder::kPasteTimeoutMs);
  const size_t from = out.size();
  decoder.Expire(end, out);
  TakePastes(decoder, out, from, texts);
  FUZZ_CHECK(decoder.pending_size() == 0);
  FUZZ_CHECK(!decoder.Deadline().has_value());
}

Events FeedAsPlanned(const std::vector<Piece>& pieces, uint32_t kitty_flags,
                     Texts& texts) {
  InputDecoder decoder;
  decoder.SetKittyFlags(kitty_flags);
  Events out;
  uint64_t last_ms = pieces.empty() ? 0 : pieces.front().at_ms;
  for (const Piece& piece : pieces) {
    const auto deadline = decoder.Deadline();
    size_t from = out.size();
    decoder.Expire(piece.expire_at_ms, out);
    TakePastes(decoder, out, from, texts);
    if (deadline && piece.expire_at_ms >= *deadline) {
      FUZZ_CHECK(decoder.pending_size() == 0);
      FUZZ_CHECK(!decoder.Deadline().has_value());
    }
    CheckHeld(decoder, piece.expire_at_ms);
    from = out.size();
    decoder.Feed(piece.bytes, piece.at_ms, out);
    TakePastes(decoder, out, from, texts);
    CheckHeld(decoder, piece.at_ms);
    last_ms = piece.at_ms;
  }
  SettleAll(decoder, last_ms, out, texts);
  return out;
}

// Each run of pieces that came within the Esc timeout of the one before, fed in one call, but for
// a run that lasts past the time something held before it falls due (a paste's end waited for
// longer than the Esc timeout): that is the decoder's own time, so the run is cut there.
Events FeedByBursts(const std::vector<Piece>& pieces, uint32_t kitty_flags,
                    Texts& texts) {
  InputDecoder decoder;
  decoder.SetKittyFlags(kitty_flags);
  Events out;
  std::string burst;
  uint64_t burst_ms = 0;
  // An empty piece is a call with nothing new: it neither starts a burst nor keeps one going.
  bool have_last = false;
  uint64_t last_ms = 0;
  for (const Piece& piece : pieces) {
    if (piece.bytes.empty()) continue;
    const std::optional<uint64_t> due = decoder.Deadline();
    if (have_last && (piece.at_ms - last_ms >= InputDecoder::kEscTimeoutMs ||
                      (due && piece.at_ms >= *due && !burst.empty()))) {
      const size_t from = out.size();
      decoder.Feed(burst, burst_ms, out);
      TakePastes(decoder, out, from, texts);
      burst.clear();
    }
    burst.append(piece.bytes);
    burst_ms = last_ms = piece.at_ms;
    have_last = true;
  }
  const size_t from = out.size();
  decoder.Feed(burst, burst_ms, out);
  TakePastes(decoder, out, from, texts);
  SettleAll(decoder, burst_ms, out, texts);
  return out;
}

}  // namespace

int DecoderOne(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint32_t kitty_flags = in.Byte() & pc::kKittyFlagsWanted;
  struct Step {
    uint8_t length, pause, expire;
  };
  std::vector<Step> plan(in.Byte());
  for (Step& step : plan) step = {in.Byte(), in.Byte(), in.Byte()};

  std::vector<Piece> pieces;
  uint64_t now = 1'000'000 + in.U32();
  for (const Step& step : plan) {
    // Mostly the few milliseconds a split sequence takes, sometimes long pauses.
    const uint64_t pause = step.pause < 200
                               ? step.pause % InputDecoder::kEscTimeoutMs
                               : InputDecoder::kEscTimeoutMs + (step.pause - 200) * 37u;
    const uint64_t previous = now;
    now += pause;
    pieces.push_back({in.Bytes(step.length), now, previous + pause * step.expire / 255});
  }
  pieces.push_back({in.Rest(), now, now});

  Texts planned_texts;
  Texts burst_texts;
  const Events planned = FeedAsPlanned(pieces, kitty_flags, planned_texts);
  const Events bursts = FeedByBursts(pieces, kitty_flags, burst_texts);
  CheckEventsSane(planned);
  if (planned != bursts) {
    Print("pieces", planned);
    Print("bursts", bursts);
  }
  FUZZ_CHECK(planned == bursts);
  // A text both still had when its event came is the same in both.
  FUZZ_CHECK(planned_texts.size() == burst_texts.size());
  for (size_t i = 0; i < planned_texts.size(); ++i) {
    if (planned_texts[i] && burst_texts[i]) FUZZ_CHECK(*planned_texts[i] == *burst_texts[i]);
  }
  return 0;
}

}  // namespace fuzz
