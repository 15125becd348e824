#pragma once
// The whole band at once: every PSK signal in the passband found, its rate,
// modulation and code told, and decoded on a light channel of its own, beside
// the main receiver. One FFT serves both the search and the waterfall.
//
//   dsp::BandDecoder band;
//   band.setMain(rx.carrier(), rx.mode());  // the main receiver's station is its own
//   band.process(samples, sink);            // as often as audio arrives, any block size
//
// Its channels are a pool made when it is built (dsp::LightChannel): nothing
// is allocated per block, nor when a channel starts or opens. A stream split
// anywhere gives the same events, which come at waterfall lines, so a
// channel's text arrives some 60 ms at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "modes.h"

namespace dsp {

// One decoded signal in the band, as the band decoder last judged it.
struct BandChannel {
  int id = 0;            // unique for the decoder's life, never reused
  double hz = 0;         // carrier as tracked
  Mode mode{};           // rate, modulation and (QPSK) code as told
  float snrDb = 0;       // in 3 kHz, as the sensitivity tables define it
};

// A call sign heard in some channel's text ("CQ CQ de CALL", "CALL de CALL").
struct CallHeard {
  enum class Kind : std::uint8_t { Cq, De };
  std::array<char, 16> call{};  // NUL-terminated, upper case
  Kind kind = Kind::De;
  int channel = 0;              // the channel whose text held it
  double hz = 0;
  Mode mode{};
  float snrDb = 0;
  double seconds = 0;           // stream time, as BandDecoder::seconds()
};

// What a channel's trials show, each line while its mode is not yet told:
// for tools that look at where the time goes.
struct BandTrial {
  static constexpr int kCodes = 4;  // K = 5, 7, 8, 9
  double hz = 0;
  long line = 0, startLine = 0;  // waterfall lines
  float oddTurns = 0, steadySteps = 0;
  bool reversalsSeen = false;
  std::array<float, kCodes> codeErrors{};
  std::array<bool, 1 + kCodes> dcd{};       // BPSK, then the codes
  std::array<long, 1 + kCodes> printed{};  // characters held
};

class BandSink {
 public:
  virtual ~BandSink() = default;
  // A channel starts to print once its mode is known.
  virtual void onOpen(const BandChannel& channel) = 0;
  // Its frequency, SNR or mode moved enough to tell (at most once a second).
  virtual void onUpdate(const BandChannel& channel) = 0;
  virtual void onText(int channel, std::uint8_t byte) = 0;
  // Its signal has gone.
  virtual void onClose(int channel) = 0;
  virtual void onCall(const CallHeard& call) = 0;
  // One waterfall line: levels of kWaterfallBins bins from kWaterfallFirstHz,
  // kWaterfallBinHz apart, in the spectrum frames' level scale (a full-scale
  // sine at 120 dB), kWaterfallLinesPerSecond lines a second.
  virtual void onWaterfall(std::span<const std::uint8_t> line) = 0;
  virtual void onTrial(const BandTrial&) {}
};

class BandDecoder {
 public:
  static constexpr int kFftSize = 4096;                                   // 1.95 Hz bins
  static constexpr double kWaterfallBinHz = double(kSampleRate) / kFftSize;
  static constexpr int kWaterfallFirstBin = 52;                          // 101.6 Hz
  static constexpr int kWaterfallBins = 1946;                            // up to 3900 Hz
  static constexpr double kWaterfallFirstHz = kWaterfallFirstBin * kWaterfallBinHz;
  static constexpr int kWaterfallHop = 500;                              // samples a line
  static constexpr double kWaterfallLinesPerSecond = double(kSampleRate) / kWaterfallHop;
  static constexpr int kMaxChannels = 32;

  BandDecoder();
  ~BandDecoder();
  BandDecoder(const BandDecoder&) = delete;
  BandDecoder& operator=(const BandDecoder&) = delete;

  // The main receiver's carrier and mode: a signal there is not a channel's.
  void setMain(double carrierHz, const Mode& mode);
  // Channels decode only while on (the waterfall always runs).
  void setDecoding(bool on);

  void process(std::span<const float> samples, BandSink& sink);

  // Seconds of audio processed so far.
  double seconds() const;
  // The channels open now.
  std::span<const BandChannel> channels() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace dsp
