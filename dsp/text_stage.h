#pragma once
// From symbols to text: the symbol detector (a trellis over the pulse's
// overlap with its neighbours), for QPSK the Viterbi decoder (fed the
// symbols themselves, or bare signs of the detector's pairs), a short bit
// delay the squelch can still drop, and varicode.
#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "code_check.h"
#include "convolutional.h"
#include "modes.h"
#include "symbol_detector.h"
#include "varicode.h"

namespace dsp {

class ReceiverSink;

class TextStage {
 public:
  // When text may print.
  struct Gate {
    bool printing = true;  // text goes to the sink (DCD on, squelch off or MONI)
    bool doubt = false;    // the signal may have ended at endSymbol: later bits wait
    long endSymbol = 0;
    long symbol = 0;  // symbols counted so far
    long toTell = 0;  // symbols of noise the end watch needs to see an end
  };

  // isi: a neighbour's share in a symbol through the matched filter.
  void configure(const Mode& mode, bool hardDecisions, float isi);
  // QPSK: bare signs into the Viterbi decoder instead of the symbols.
  void setHardDecisions(bool on);
  // Nothing in the pipeline any more.
  void reset();
  // Symbols from the matched filter to a decoded bit, at most (a QPSK
  // bit comes out as soon as the decoder's survivors agree on it).
  long delay() const;
  // Symbols from the matched filter to a decoded bit, at the least.
  long leastDelay() const;
  // Symbols after the squelch opened until what the decoders held then
  // prints: the full hold after an opening and the quickest delay (a strong
  // preamble's reversals settle the trellis's bits within the hold).
  long printDelay() const { return leastDelay() + kDelayBits; }

  // Each symbol turned by the carrier loop, with its amplitude and noise;
  // slipCost: what a quarter-turn slip costs the coherent decoder's paths.
  // Text goes to the sink as the gate lets it.
  void push(std::complex<float> u, float amplitude, float noise, float slipCost, CodeCheck& check, const Gate& gate,
            ReceiverSink& sink);
  // A station was found (or the receiver started afresh) at this symbol:
  // until the squelch opens, the bits from its symbols are held, so that
  // the text can start where the signal's first character does.
  void onFound(long symbol);
  // The squelch opened (at this symbol): text starts after the last idle
  // run in the bits since the station was found, up to this symbol, or
  // else at the next gap between characters. A quick reopen goes on where
  // it stopped; a later one without a new find drops the bits held and
  // skips what the decoders made of symbols from before the carrier was
  // found (sinceFound symbols ago). It closed: bits held from symbols
  // before printUntil still print; present: the signal is still there.
  void onSquelch(bool open, long sinceFound, long printUntil, long symbol, bool present);
  // The opening has been judged elsewhere (the band's code check named the
  // signal): its bits need not wait the full hold.
  void onConfirmed() { fullHoldUntil_ = std::numeric_limits<long>::min(); }

 private:
  void makeDecoder();
  void onShiftScores(const std::array<float, 4>& scores, CodeCheck& check, const Gate& gate);
  // The bits the Viterbi decoder settled at its last push; `newest`: the
  // symbol of its newest input.
  void onSettled(long newest);
  // A decoded bit joins the held ones.
  void onBit(bool bit, long symbol);
  // Held bits whose time has come go to text as the gate lets them.
  void release(const Gate& gate, ReceiverSink& sink);
  void dropHeld(int count);
  // After the held bit that closes a word: a run of ones longer than any
  // code word (true), a zero first (false), or not yet told.
  std::optional<bool> carrierFollows() const;
  // Text starts after the last idle run held from firstSymbol on, or else
  // at the next gap between characters.
  void startText(long firstSymbol);

  Mode mode_{};
  bool hardDecisions_ = false;
  SymbolDetector detector_;
  std::unique_ptr<ViterbiDecoder> viterbi_;
  struct DecoderMade {
    int constraintLength = 0;
    bool reverse = false, hard = false;
    bool operator==(const DecoderMade&) const = default;
  };
  DecoderMade made_{};  // what viterbi_ decodes
  std::array<std::uint8_t, 4> shiftOfPair_{};  // coded pair -> quarter turns
  VaricodeDecoder varicode_;
  // Decoded bits on their way to text, with the symbols they came from. A
  // bit waits until the end watch could tell the signal's end after it: at
  // least kLeastDelayBits symbols more than the decoders take at their
  // quickest, at most kDelayBits more than at their slowest; one held
  // kHeldBits symbols beyond their slowest never prints.
  static constexpr int kLeastDelayBits = 4, kDelayBits = 24, kHeldBits = 256;
  static constexpr int kRingBits = 512;    // room for kHeldBits and the longest decoder delay
  static constexpr int kLongestWord = 10;  // bits in the longest code word
  struct HeldBit {
    long symbol = 0;
    bool bit = false;
  };
  std::array<HeldBit, kRingBits> held_{};
  int heldFirst_ = 0, heldCount_ = 0;
  long skipBefore_ = std::numeric_limits<long>::min();  // bits from earlier symbols are not the signal
  long printUntil_ = 0;  // after the squelch closed: bits from earlier symbols still print
  // Symbols after its own that a bit is decoded from (the code's span): the
  // last bits before an end were partly decoded from the noise after it.
  long edge_ = 0;
  static constexpr long kNever = std::numeric_limits<long>::max();
  long foundSymbol_ = 0, holdFrom_ = kNever;  // while squelched: bits from this symbol on wait for the squelch
  // Text waits for a gap between characters: bits before it belong to one
  // cut off.
  bool synced_ = true;
  int zeros_ = 0;
  // Zeros lately among the bits that went to text, and whether the word
  // being read began after more than a character's "00" (idle).
  int zeroRun_ = 0;
  bool afterIdle_ = false;
  // Opened on a station just found: the start waits for the bits of the
  // symbols up to the opening.
  bool startPending_ = false;
  long startSymbol_ = 0;
  long closedAt_ = kNever;  // closed here on a signal still there: a quick reopen goes on
  // Just opened: until this symbol the bits wait the full kDelayBits (the
  // end watch has yet to learn the signal's level, and a band channel
  // judges the opening meanwhile).
  long fullHoldUntil_ = std::numeric_limits<long>::min();
};

}  // namespace dsp
