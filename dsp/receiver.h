#pragma once
// The PSK receiver: audio samples at kSampleRate in, decoded text, one
// scope sample a symbol, the input level, DCD and the tracked carrier out.
//
//   dsp::Receiver rx;
//   rx.setMode({dsp::Rate::Psk31, dsp::Modulation::Bpsk});
//   rx.setCarrier(1000.0);
//   rx.process(samples, sink);   // as often as audio arrives, any block size
//
// The chain, each stage a block of its own:
//   Carrier (the one owner of the carrier frequency and its mixer),
//   decimation to 16 samples a symbol, PulseFilters (matched and wide),
//   FrequencySearch (acquisition: the squared or fourth-power line),
//   FrequencyLock (the wide filter's frequency detector), SymbolClock
//   (Gardner timing), CarrierLoop (decision-directed phase loop, its gains
//   from the conditions), Squelch (DCD, noise floor, fading) and EndWatch
//   (the end of a signal held), DriftSearch
//   (QPSK's fourth-power line and drift), CodeCheck (QPSK), TextStage
//   (detector, Viterbi decoder, varicode).
// Nothing is allocated per sample; a stream split anywhere gives the same
// output.
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "carrier.h"
#include "carrier_loop.h"
#include "code_check.h"
#include "decimator.h"
#include "drift_search.h"
#include "end_watch.h"
#include "frequency_lock.h"
#include "frequency_search.h"
#include "modes.h"
#include "pulse_filters.h"
#include "squelch.h"
#include "symbol_clock.h"
#include "text_stage.h"

namespace dsp {

class ReceiverSink {
 public:
  virtual ~ReceiverSink() = default;
  virtual void onText(std::uint8_t byte) = 0;
  // The phase of the symbol just received relative to the tracked carrier
  // (folded onto one axis: half turns for BPSK, quarter turns for QPSK) in
  // the scope's scale: 120 steps a turn, 128 on the reference axis.
  virtual void onScope(std::uint8_t sample) = 0;
};

// Keeps the text and drops the scope: what tools and tests read back.
class TextCollector final : public ReceiverSink {
 public:
  void onText(std::uint8_t byte) override { text.push_back(char(byte)); }
  void onScope(std::uint8_t) override {}
  std::string text;
};

// The scope byte of a phase in radians (0 is the reference).
std::uint8_t ScopeByte(double phase);

class Receiver {
 public:
  Receiver();
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Rate, modulation, code and REV; restarts acquisition.
  void setMode(const Mode& mode);
  const Mode& mode() const { return mode_; }
  // The operator's carrier in hertz; the AFC starts from here.
  void setCarrier(double hz);
  // The carrier as tracked: the AFC moves it onto the station.
  double carrier() const;
  // Where the mixer is: the carrier as tracked, even with the AFC off
  // (then within a few hertz of the carrier set).
  double mixer() const { return carrier_.mixer(); }
  void setAfc(bool on) {
    carrier_.setAfc(on);
    if (!on) driftSearch_.forget();
  }
  bool afc() const { return carrier_.afc(); }
  // Off: no acquisition of its own, for a carrier someone else has found
  // (the band decoder's channels); the loops still follow it.
  void setAcquisition(bool on) { acquire_ = on; }
  // Someone else has told the signal on the carrier for what it is (the
  // band decoder's code check, on a carrier it found): DCD opens if it is
  // shut, and its text follows without waiting for the opening to be judged.
  void confirm();
  // Squelch on: text only while DCD is on. MONI prints regardless.
  void setSquelch(bool on) { squelchOn_ = on; }
  bool squelch() const { return squelchOn_; }
  void setMonitor(bool on) { monitor_ = on; }
  bool monitor() const { return monitor_; }
  // QPSK: feed the Viterbi decoder bare signs instead of soft values (the
  // way most programs of the field decode), for comparison.
  void setHardDecisions(bool on);

  // Decimation taps uploaded for a rate. Kept for it and used when they
  // form a usable low-pass there (true); otherwise the built-in filter
  // serves (false). An empty span returns the rate to the built-in filter.
  bool setCoefficients(Rate rate, std::span<const float> taps);
  bool usingUploadedFilter() const { return uploadedInUse_; }

  void process(std::span<const float> samples, ReceiverSink& sink);

  // Input level 0..7 in 6 dB steps of RMS relative to full scale: 0 is
  // below -42 dBFS (silence), 7 is above -6 dBFS (near clipping).
  int level() const { return level_; }
  bool dcd() const { return squelch_.open(); }
  // Symbols from a symbol's arrival until its bit can print.
  long textDelay() const { return text_.printDelay(); }
  // Estimated signal-to-noise ratio per symbol (linear), for tools.
  double symbolSnr() const;

 private:
  // A new mode: the rate's filters and decoders, the front end and the
  // noise floor, then a restart.
  void rebuild();
  // Forgets the station: a new mode or carrier starts it afresh.
  void restart();
  void onDecimated(std::complex<float> d, ReceiverSink& sink);
  // The frequency detectors on the wide filter's output move the carrier.
  void trackWide();
  void onSymbol(std::complex<float> y, ReceiverSink& sink);
  // The energy or the search shows a station.
  void onHeard();
  void judgeSquelch(std::complex<float> cleaned);
  void openSquelch();
  void watchForTheEnd(float bareEnergy);
  // Not after a signal's end: the carrier stays on the station for its
  // next over.
  bool loopsSteer() const { return !squelch_.ended() && !end_.sure(); }
  void steer(const CarrierLoop::Symbol& s);
  void searchDrift(std::complex<float> y);
  // What a quarter-turn slip costs the coherent decoder's paths.
  float slipCost() const;
  void setDcd(bool on);
  void moveOnto(const FrequencySearch::Jump& jump);
  double symbolRate() const { return double(kSampleRate) / symbolSamples_; }  // symbols a second

  Mode mode_{};
  bool qpsk_ = false;
  bool squelchOn_ = true, monitor_ = false, hardDecisions_ = false;
  bool acquire_ = true;
  std::array<std::vector<float>, kRates.size()> uploaded_{};
  bool uploadedInUse_ = false;
  int symbolSamples_ = 256;
  int factor_ = 16;

  Carrier carrier_;
  Decimator decimator_;
  PulseFilters filters_;
  FrequencySearch search_;
  FrequencyLock fll_;
  SymbolClock clock_;
  CarrierLoop loop_;
  Squelch squelch_;
  EndWatch end_;
  DriftSearch driftSearch_;
  CodeCheck codeCheck_;
  TextStage text_;
  long heldSymbols_ = 0, offSymbols_ = 1000;  // symbols DCD has been on, or off
  long sinceFound_ = 0;  // symbols since the acquisition last moved the carrier
  bool awaitingSquelch_ = false;  // QPSK: moved onto a station the squelch has not yet opened on
  bool wasFound_ = false;         // the search's line stood out at the last sample
  long silentSymbols_ = 0;        // since a station was last heard or found

  // Level.
  double levelPower_ = 0;
  int levelCount_ = 0;
  int level_ = 0;
};

}  // namespace dsp
