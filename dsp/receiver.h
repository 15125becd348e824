#pragma once
// The PSK receiver: audio samples at kSampleRate in, decoded text, one
// scope sample a symbol, the input level, DCD and the tracked carrier out.
//
//   dsp::Receiver rx;
//   rx.setMode({dsp::Rate::Psk31, dsp::Modulation::Bpsk});
//   rx.setCarrier(1000.0);
//   rx.process(samples, sink);   // as often as audio arrives, any block size
//
// Chain: mixer to the carrier, decimation to 16 samples a symbol, a filter
// matched to the Hann pulse, Gardner symbol timing, a frequency detector on
// the squared (BPSK) or fourth-power (QPSK) signal that pulls the carrier in
// (AFC), a decision-directed phase loop, then for BPSK a trellis that
// scores each phase shift against the pulse's overlap with its neighbours
// and varicode; for QPSK a Viterbi decoder whose trellis carries the
// carrier's phase along with the code's state, fed the symbols themselves,
// and varicode.
// Nothing is allocated per sample; a stream split anywhere gives the same
// output.
#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "convolutional.h"
#include "decimator.h"
#include "fft.h"
#include "modes.h"
#include "nco.h"
#include "symbol_detector.h"
#include "varicode.h"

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
  // The tracked carrier in the status frame's scale (quarter hertz).
  std::uint16_t carrierWord() const;
  void setAfc(bool on) {
    afc_ = on;
    if (!on) forgetDrift();
  }
  bool afc() const { return afc_; }
  // Squelch on: text only while DCD is on. MONI prints regardless.
  void setSquelch(bool on) { squelch_ = on; }
  bool squelch() const { return squelch_; }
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
  bool dcd() const { return dcd_; }
  // Estimated signal-to-noise ratio per symbol (linear), for tools.
  double symbolSnr() const;

 private:
  void rebuild();
  // Forgets the station: a new mode or carrier starts it afresh.
  void restart();
  void onDecimated(std::complex<float> d, ReceiverSink& sink);
  void onSymbol(std::complex<float> y, std::complex<float> mid, ReceiverSink& sink);
  void onShiftScores(const std::array<float, 4>& scores, ReceiverSink& sink);
  void onBit(bool bit, ReceiverSink& sink);
  void makeDecoder();
  // Symbols from the matched filter to a decoded bit.
  long decodeDelay() const;
  void updateDcd(std::complex<float> u);
  // QPSK while DCD is on: the code checks still see a signal decoded.
  bool codeHolds() const;
  // The energy over seconds shows a station, though perhaps not decoded.
  bool stationHeard() const;
  // How far the symbol turned since the one before, beyond what the loop
  // itself turned it, told with its modulation stripped: the frequency
  // error in radians a symbol.
  double strippedTurn(std::complex<float> cleaned);
  void measureFading(float magnitude);
  // 0 on a steady path, 1 on a fading one, from how the level swings.
  float fadingShare() const;
  // The fading measure has seen the path long enough to tell.
  bool fadingKnown() const;
  void setDcd(bool on);
  void applyFrequency();
  struct Line {
    double offsetHz = 0;
    float strength = 0;  // how clearly it stands out of the noise: 1 is enough to act on
    double binHz = 1;
  };
  Line findLine(int order, bool comb);
  Line findReversals();
  void acquire(bool farOnly);
  void trackFourthPower(std::complex<float> y);
  void moveByFourthPower(double offsetHz, double hzPerSecond);
  void forgetDrift();

  Mode mode_{};
  double setCarrierHz_ = 1000.0;
  // How far from the set carrier the receiver may go: the AFC's range, or a
  // few hertz without it.
  double reach() const;
  double symbolRate() const { return double(kSampleRate) / symbolSamples_; }  // symbols a second
  bool afc_ = true, squelch_ = true, monitor_ = false, hardDecisions_ = false;
  std::array<std::vector<float>, kRates.size()> uploaded_{};
  bool uploadedInUse_ = false;

  // Front end.
  int symbolSamples_ = 256;
  int factor_ = 16;
  Nco nco_;
  Decimator decimator_;
  double anchorHz_ = 1000.0;  // where the AFC falls back to without a signal
  double offsetHz_ = 0;       // tracked carrier minus anchor

  // Matched filter, and a filter half a symbol long for the frequency
  // detector: flat across both tones of reversals even 25 Hz off.
  static constexpr int kSps = 16;
  std::array<float, 2 * kSps> matched_{};
  std::array<float, kSps / 2> wide_{};
  std::array<std::complex<float>, 4 * kSps> history_{};  // decimated input, written twice
  int historyPos_ = 0;
  std::complex<float> lastPower_{};
  float fllPower_ = 0;
  // QPSK: the fourth powers of the last quarter symbol, and how far their
  // turns may move the carrier (0..1: only on a strong, steady signal).
  std::array<std::complex<float>, kSps / 4> quarterPowers_{};
  int quarterPos_ = 0;
  double strong_ = 0;

  // Acquisition without a signal held: the spectrum of the squared (fourth
  // power) signal shows a line at twice (four times) the offset.
  static constexpr int kAcquireSize = 512;
  std::array<std::complex<float>, kAcquireSize> acquireRing_{};
  std::array<float, kAcquireSize> acquireWindow_{};
  // The wide filter's power response over the window's bins, inverted:
  // the reversal search weighs every offset alike.
  std::array<float, kAcquireSize> wideFlatten_{};
  std::array<float, kAcquireSize> acquirePower_{}, acquireScratch_{};
  int acquirePos_ = 0, acquireFill_ = 0;
  double candidateHz_ = 1e9;
  int confirmations_ = 0;
  float lastJumpStrength_ = 0;
  Fft acquireFft_{kAcquireSize};

  // Matched filter output and symbol timing.
  std::array<std::complex<float>, 64> outputs_{};
  long sampleIndex_ = 0;
  double strobe_ = 0;  // fractional sample index of the next symbol centre
  double timingRate_ = 0;
  std::complex<float> previousSymbol_{};
  float symbolPower_ = 0;

  // Carrier phase loop.
  std::complex<float> derotate_{1, 0};
  double phase_ = 0;
  double rate_ = 0;  // frequency ramp in hertz a symbol
  double previousPhase_ = 0;        // the loop's phase when previousU_ was taken
  std::complex<float> lastStripped_{};  // the symbol before, its modulation stripped, in the mixer's frame
  long heldSymbols_ = 0, offSymbols_ = 1000;
  std::complex<float> lastDecision_{1, 0}, beforeDecision_{1, 0}, previousU_{};
  float amplitude_ = 0, noise_ = 1;
  // The signal's magnitude, over half a second and over seconds, and how far
  // the one swings about the other (mean square of the relative
  // difference): a fading path's sign. The magnitude, unlike the loop's
  // amplitude, does not dip when the loop lags the carrier. Measured anew
  // for each station heard.
  float magnitude_ = 0, magnitudeSlow_ = 0, swing_ = 0;
  long swingSymbols_ = 0, unheardSymbols_ = 0;
  float isi_ = 0;

  // DCD.
  std::complex<float> lastPowered_{}, lastSymbol_{};
  float reversalsFast_ = 0, reversalLockFast_ = 0, lockFast_ = 0, lockSlow_ = 0, phaseFast_ = 0,
        phaseSlow_ = 0, energyFast_ = 0, energySlow_ = 0, noiseFloor_ = 0;
  float signalEnergy_ = 0;
  float wideEnergy_ = 0, wideFloor_ = 0,
        noiseGain_ = 1;  // while DCD is on: a sudden drop is the signal's end
  long dcdSymbols_ = 0;    // since the last restart
  long floorSymbols_ = 0;  // since the floor was last learnt afresh
  bool dcd_ = false;

  // QPSK: the fourth power of the last symbols, for a fine frequency fix.
  static constexpr int kFourthSize = 256;
  static constexpr int kFourthEvery = 32;  // symbols between looks at its line
  std::array<std::complex<float>, kFourthSize> fourth_{};
  static constexpr int kFourthBins = 75;  // 1.5 Hz either side of the carrier at PSK31
  std::array<double, 2 * kFourthBins + 1> fourthPower_{};
  int fourthPos_ = 0;
  long fourthCount_ = 0;
  // A drift found in the fourth power's line, followed ahead of the loop.
  static constexpr int kDriftSize = 256;
  Fft driftFft_{kDriftSize};
  std::array<std::complex<float>, kDriftSize> driftStep_{}, driftChirped_{};
  double drift_ = 0;  // hertz a symbol
  struct DriftLine {  // where a look saw the station, and when
    double atHz = 0, hzPerSecond = 0, seconds = 0;
    bool found = false;
  };
  static constexpr int kDriftLooks = 2 * kFourthSize / kFourthEvery;  // two windows at PSK124
  std::array<DriftLine, kDriftLooks> driftLooks_{};
  int driftLook_ = 0, driftSkips_ = 0;
  void findDrift(int n);

  SymbolDetector detector_;
  std::unique_ptr<ViterbiDecoder> viterbi_;
  std::array<std::uint8_t, 4> shiftOfPair_{};  // coded pair -> quarter turns
  std::array<std::uint8_t, 128> pairs_{};      // hard pairs, for the code check
  long pairCount_ = 0;
  ConvolutionalEncoder checkEncoder_{CodeFor(5)};
  std::unique_ptr<ViterbiDecoder> checkDecoder_;
  float codeErrors_ = 0.5f, codeErrorsSlow_ = 0.5f, ones_ = 0.5f;
  // The same check on what the main decoder made of the symbols.
  ConvolutionalEncoder decodedEncoder_{CodeFor(5)};
  long decodedSymbols_ = 0;
  float decodedErrors_ = 0.5f, decodedErrorsSlow_ = 0.5f;
  VaricodeDecoder varicode_;
  std::array<bool, 24> bits_{};
  int bitsHead_ = 0, bitsHeld_ = 0, skipBits_ = 0;
  long sinceFound_ = 0;  // symbols since the acquisition last moved the carrier

  // Level.
  double levelPower_ = 0;
  int levelCount_ = 0;
  int level_ = 0;
};

}  // namespace dsp
