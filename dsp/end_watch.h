#pragma once
// Watches a held signal for its end: each symbol's bare energy weighed as
// noise alone against as the signal held, summed while the sum favours the
// noise (a CUSUM). Where the sum last stood at zero the signal ended.
#include <limits>

namespace dsp {

class EndWatch {
 public:
  // No symbol: the text held from before it prints.
  static constexpr long kNoEnd = std::numeric_limits<long>::min();

  // Everything about the station.
  void reset();
  // Each symbol: its energy with the neighbours' overlap left in (taking
  // the overlap out at the amplitude held would add a phantom of a signal
  // gone), whether DCD is on, the noise floor, the symbols counted and the
  // carrier as tracked. True when the end has just become sure: the loops
  // chased the noise since, and the carrier belongs back at endCarrierHz().
  bool push(float energy, bool open, float noiseFloor, long symbol, double carrierHz);
  // DCD has just opened: the signal held starts from the symbols of late.
  void onOpen() { heldEnergy_ = bareEnergy_; }
  // DCD has changed: the watch starts afresh at this symbol.
  void restart(long symbol);

  // The symbols since endSymbol() weigh more as noise than as the signal:
  // text from them waits until the signal is seen again (then they were
  // the signal's) or the squelch closes (then they were not).
  bool doubt() const { return score_ > 0; }
  // The signal seems to have ended: text from after endSymbol() is dropped
  // when the squelch closes.
  bool ending() const { return score_ > kEndScore; }
  // It has ended (a signal near its threshold all but never scores this).
  bool sure() const { return score_ > kEndSure; }
  // Symbols of noise after the end the watch needs to see it ending, at
  // the level of the signal held (many when it is barely above the noise).
  long symbolsToTell() const { return symbolsToTell_; }
  long endSymbol() const { return endSymbol_; }
  double endCarrierHz() const { return endCarrierHz_; }
  // The mean energy of the symbols since the end.
  float meanSince(long symbol) const;

 private:
  static constexpr float kEndScore = 3.0f, kEndSure = 12.0f;
  static constexpr long kTellAtMost = 1000;
  void workOutSymbolsToTell(float ratio);

  float score_ = 0, endEnergy_ = 0;        // log likelihood ratio, and the energy, since endSymbol_
  float bareEnergy_ = 0, heldEnergy_ = 0;  // lately, and while DCD is on
  long endSymbol_ = 0;
  double endCarrierHz_ = 0;  // the tracked carrier at endSymbol_
  long symbolsToTell_ = kTellAtMost;
  float tellRatio_ = 0;  // the level symbolsToTell_ was worked out at
};

}  // namespace dsp
