#include "text_stage.h"

#include <algorithm>
#include <limits>

#include "receiver.h"

namespace dsp {

namespace {
// Symbols of trellis look-ahead: the pulse overlaps one neighbour a side,
// so a short window already decides as well as a long one.
constexpr int kDetectorDelay = 12;
// Symbols after a find before the loops have settled: text starts there
// only after a preamble's idle run.
constexpr long kSettleSymbols = 16;
// A squelch that reopens this soon after it closed (QPSK's hands over
// from the preamble's reversals to the code check so) goes on where it
// stopped.
constexpr long kResumeSymbols = 16;
// Zeros in a row that only idle or a preamble sends (text sends two).
constexpr int kIdleZeros = 6;
// Looks a second for the bits the Viterbi decoder has settled: each costs
// a big trellis some steps' work where the signal is weak, little where it
// is strong and the paths still in the race are few.
constexpr double kSettleLooks = 16;
// Nats behind the best beyond which a path is taken as out of the race
// when the decoder looks for settled bits. At 10 the CER near the threshold
// rises by some 0.02 to 0.05 points against tracing every state; a strong
// station that a lagging loop leaves unsure prints 0.3 s sooner.
constexpr float kSettleMargin = 10;
}  // namespace

void TextStage::configure(const Mode& mode, bool hardDecisions, float isi) {
  mode_ = mode;
  hardDecisions_ = hardDecisions;
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  detector_.configure(qpsk ? 4 : 2, isi, kDetectorDelay);
  edge_ = qpsk ? mode_.constraintLength : 0;
  makeDecoder();
  if (qpsk)
    for (std::uint8_t pair = 0; pair < 4; ++pair)
      shiftOfPair_[pair] = std::uint8_t(QpskQuarterTurns(pair, mode_.reverse));
}

void TextStage::reset() {
  detector_.reset();
  if (viterbi_) viterbi_->reset();
  varicode_.reset();
  heldCount_ = zeros_ = 0;
  skipBefore_ = std::numeric_limits<long>::min();
  printUntil_ = std::numeric_limits<long>::min();
  holdFrom_ = kNever;
  synced_ = true;
  startPending_ = false;
  closedAt_ = kNever;
  fullHoldUntil_ = std::numeric_limits<long>::min();
}

void TextStage::setHardDecisions(bool on) {
  hardDecisions_ = on;
  makeDecoder();
}

void TextStage::makeDecoder() {
  if (mode_.modulation != Modulation::Qpsk) {
    viterbi_.reset();
    return;
  }
  // Soft decisions go straight from the symbols into a trellis that
  // carries the carrier's phase as well; hard ones come from the detector's
  // phase steps, as other programs of the field decode.
  const ConvolutionalCode& code = CodeFor(mode_.constraintLength);
  // The same code in the same form is kept: a band channel's decoder
  // changes rate without allocating.
  const DecoderMade made{mode_.constraintLength, mode_.reverse, hardDecisions_};
  if (viterbi_ && made_ == made) {
    viterbi_->reset();
  } else {
    made_ = made;
    viterbi_ = hardDecisions_ ? std::make_unique<ViterbiDecoder>(code)
                              : std::make_unique<ViterbiDecoder>(code, mode_.reverse);
  }
  // Settled bits looked for some kSettleLooks times a second.
  viterbi_->settleEvery(std::max(1, int(Info(mode_.rate).baud() / kSettleLooks)));
  if (!hardDecisions_) viterbi_->settleWithin(kSettleMargin);
}

long TextStage::delay() const {
  if (!viterbi_) return detector_.delay();
  return hardDecisions_ ? detector_.delay() + viterbi_->delay() : viterbi_->delay();
}

long TextStage::leastDelay() const { return viterbi_ && !hardDecisions_ ? 0 : detector_.delay(); }

void TextStage::push(std::complex<float> u, float amplitude, float noise, float slipCost, CodeCheck& check,
                     const Gate& gate, ReceiverSink& sink) {
  if (closedAt_ != kNever && gate.symbol - closedAt_ > kResumeSymbols) {
    closedAt_ = holdFrom_ = kNever;
    startPending_ = false;
  }
  std::array<float, 4> scores;
  const bool scored = detector_.push(u, amplitude, noise, scores);
  if (mode_.modulation == Modulation::Qpsk && !hardDecisions_) {
    // The detector has scored this symbol as each step from one phase to
    // the next, the overlap of the previous symbol's pulse taken out.
    check.countSymbol();
    // The decoded bits, encoded again, against the pairs the detector saw
    // at the same symbol.
    if (const auto bit = viterbi_->pushSymbol(detector_.lastBranches(), slipCost))
      check.checkDecoded(*bit, viterbi_->delay());
    onSettled(gate.symbol);
  }
  if (scored) onShiftScores(scores, check, gate);
  // Bits come out of the decoder in bursts (a look for settled bits finds
  // several at once, then none for a while): held ones print as their time
  // comes, symbol by symbol.
  release(gate, sink);
}

void TextStage::onShiftScores(const std::array<float, 4>& scores, CodeCheck& check, const Gate& gate) {
  if (mode_.modulation == Modulation::Bpsk) {
    onBit(scores[0] > scores[1], gate.symbol - detector_.delay());  // a steady carrier is a one
    return;
  }
  std::array<float, 4> pair;
  for (int p = 0; p < 4; ++p) pair[std::size_t(p)] = scores[shiftOfPair_[std::size_t(p)]];
  // Pair index is (g0 << 1) | g1; positive soft values are ones.
  const float soft0 = std::max(pair[2], pair[3]) - std::max(pair[0], pair[1]);
  const float soft1 = std::max(pair[1], pair[3]) - std::max(pair[0], pair[2]);
  if (hardDecisions_) viterbi_->push(soft0 > 0 ? 1.0f : -1.0f, soft1 > 0 ? 1.0f : -1.0f);
  check.pushPair(soft0, soft1);
  if (hardDecisions_) onSettled(gate.symbol - detector_.delay());
}

void TextStage::onSettled(long newest) {
  const auto bits = viterbi_->settled();
  for (std::size_t i = 0; i < bits.size(); ++i)
    onBit(bits[i] != 0, newest - viterbi_->settledLag() + long(i));
}

void TextStage::onBit(bool bit, long symbol) {
  if (symbol < skipBefore_) return;
  held_[std::size_t((heldFirst_ + heldCount_) % kRingBits)] = {symbol, bit};
  ++heldCount_;
  if (startPending_ && symbol >= startSymbol_) {
    startPending_ = false;
    startText(foundSymbol_);
  }
}

void TextStage::release(const Gate& gate, ReceiverSink& sink) {
  // Bits wait before they become text until the end watch has seen enough
  // symbols after theirs to tell a strong signal's end, or a moment for the
  // squelch to drop what the noise after a weak one's made of them; while
  // the signal may have ended, those from after its end wait for the squelch.
  // A station just found and not yet opened on: its bits wait for the
  // squelch, which may open only in its text.
  const auto waits = [&](const HeldBit& b) {
    return startPending_ || (gate.doubt && b.symbol >= gate.endSymbol - edge_) ||
           (!gate.printing && b.symbol >= holdFrom_);
  };
  // Symbols a bit waits after its own. Just opened, or while text does not
  // print, as long as the decoders' longest delay asks: on an opening the
  // bits of every symbol the decoders still held belong to the text.
  const long most = delay() + kDelayBits;
  const long least = gate.printing && gate.symbol >= fullHoldUntil_ ? leastDelay() : delay();
  const long wait =
      gate.symbol < fullHoldUntil_ ? most : std::clamp(gate.toTell, least + kLeastDelayBits, most);
  const auto overflows = [&](const HeldBit& b) {
    return heldCount_ == kRingBits || gate.symbol - b.symbol >= delay() + kHeldBits - 1;
  };
  while (heldCount_ > 0) {
    const HeldBit out = held_[std::size_t(heldFirst_)];
    if (!overflows(out) && (gate.symbol - out.symbol < wait || waits(out))) break;
    if (overflows(out) && waits(out)) {
      // Held so long it falls off the ring (a find in the noise long
      // before the squelch opens): never text, and what follows starts anew.
      dropHeld(1);
      synced_ = false;
      zeros_ = 0;
      continue;
    }
    if (synced_ && !out.bit && afterIdle_ && varicode_.closesOnlyOnes()) {
      // A steady carrier after the idle that ends an over decodes as ones,
      // and a slip of the decoder in it as "00": a word of ones after idle
      // that more ones than any code word follow is the carrier, not text.
      const auto carrier = carrierFollows();
      if (!carrier && !overflows(out)) break;
      if (carrier && *carrier) varicode_.reset();
    }
    dropHeld(1);
    if (!synced_) {
      // Just after a find the decoders' bits may still be wrong: only a
      // preamble's idle run starts the text there; bits from before it
      // (a long decoder's come out after the squelch opened) never do.
      zeros_ = out.bit || out.symbol < foundSymbol_ ? 0 : zeros_ + 1;
      synced_ = zeros_ >= (out.symbol < foundSymbol_ + kSettleSymbols ? kIdleZeros : 2);
      continue;
    }
    if (out.bit && zeroRun_ >= 2) afterIdle_ = zeroRun_ > 2;
    zeroRun_ = out.bit ? 0 : zeroRun_ + 1;
    if (const auto byte = varicode_.push(out.bit))
      if (gate.printing || out.symbol < printUntil_) sink.onText(*byte);
  }
}

std::optional<bool> TextStage::carrierFollows() const {
  // The first held bit is the word's second zero: what follows it.
  for (int i = 1, ones = 0; i < heldCount_; ++i) {
    if (!held_[std::size_t((heldFirst_ + i) % kRingBits)].bit) return false;
    if (++ones > kLongestWord) return true;
  }
  return std::nullopt;
}

void TextStage::dropHeld(int count) {
  heldFirst_ = (heldFirst_ + count) % kRingBits;
  heldCount_ -= count;
}

void TextStage::onFound(long symbol) {
  foundSymbol_ = holdFrom_ = symbol;
  closedAt_ = kNever;
}

void TextStage::onSquelch(bool open, long sinceFound, long printUntil, long symbol, bool present) {
  if (!open) {
    printUntil_ = printUntil == std::numeric_limits<long>::min() ? printUntil : printUntil - edge_;
    // While the signal is still there, the bits wait a moment for the
    // squelch to reopen.
    const bool ended = !present || printUntil != std::numeric_limits<long>::min();
    closedAt_ = ended ? kNever : symbol;
    holdFrom_ = ended ? kNever : std::numeric_limits<long>::min();
    startPending_ = startPending_ && !ended;
    return;
  }
  if (closedAt_ != kNever) {
    closedAt_ = holdFrom_ = kNever;
    return;
  }
  varicode_.reset();
  fullHoldUntil_ = symbol + kDelayBits;
  if (holdFrom_ != kNever) {
    // Where the text starts is decided once the decoders have put out the
    // bits of every symbol up to now.
    startPending_ = true;
    startSymbol_ = symbol;
    holdFrom_ = kNever;
    return;
  }
  synced_ = false;
  zeros_ = 0;
  // Bits come out of the decoders up to their longest delay after their
  // symbols: those of the symbols they might still have held when the
  // squelch opens are already the signal, except what they made of symbols
  // from before the carrier was found and the loops had a moment to settle.
  skipBefore_ = std::clamp(symbol - sinceFound + kSettleSymbols, symbol - delay(), symbol);
  while (heldCount_ > 0 && held_[std::size_t(heldFirst_)].symbol < skipBefore_) dropHeld(1);
}

void TextStage::startText(long firstSymbol) {
  const auto at = [&](int i) { return held_[std::size_t((heldFirst_ + i) % kRingBits)]; };
  while (heldCount_ > 0 && at(0).symbol < firstSymbol) dropHeld(1);
  // The idle run that ends a preamble: the first character follows whole.
  int zeros = 0, cut = 0;
  for (int i = 0; i < heldCount_; ++i) {
    zeros = at(i).bit ? 0 : zeros + 1;
    if (zeros >= kIdleZeros) cut = i + 1;
  }
  zeros_ = 0;
  synced_ = cut > 0;
  if (synced_) dropHeld(cut);
}

}  // namespace dsp
