#pragma once
// One signal of the band on a channel of its own, built once and used again
// for signal after signal: nothing is allocated when a channel starts or
// opens, nor per block.
//
// The band search has already found the signal and the probe its rate and
// carrier. Until the channel knows its mode it decodes every modulation and
// code at that rate (a decoder each, the receiver's blocks composed) beside
// one code check, and opens with the one that fits: BPSK once its decoder
// prints under DCD on half-turn steps, a QPSK code once its check alone
// explains the pairs. What the winner printed meanwhile is kept, but for
// what it made of the noise before the station's preamble.
//
//   channel.start(finding, snrDb, neighbour, line, pastAudio);
//   channel.decode(chunk);                 // every chunk of audio
//   if (auto winner = channel.judge(line)) channel.open(id, *winner, line, sink, seconds);
//   channel.track(line, sink, seconds);    // once open, every waterfall line
//   if (channel.gone(line)) channel.close(sink); else channel.report(line, sink);
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "band_code_check.h"
#include "band_decoder.h"
#include "band_probe.h"
#include "bandpass.h"
#include "call_parser.h"
#include "receiver.h"

namespace dsp {

class LightChannel {
 public:
  enum class State : std::uint8_t { Idle, Trying, Open };
  static constexpr int kTrials = 1 + int(BandCodeCheck::kCodes.size());
  static constexpr int kLinesPerSecond = int(BandDecoder::kWaterfallLinesPerSecond);
  // Chunks handed to decode() are never longer than this.
  static constexpr int kMaxChunk = BandDecoder::kWaterfallHop;

  LightChannel();
  LightChannel(const LightChannel&) = delete;
  LightChannel& operator=(const LightChannel&) = delete;

  // A signal found at `line`: the trial decoders start on it and catch up
  // on the audio just heard. neighbour: a stronger signal within the AFC's
  // reach, kept out by a bandpass.
  void start(const BandProbe::Finding& found, float snrDb, bool neighbour, long line,
             std::span<const float> heard);
  void decode(std::span<const float> chunk);
  // While trying: the trial that has won, if one has.
  std::optional<int> judge(long line);
  BandTrial trial(long line) const;
  // Has tried long enough without a winner.
  bool expired(long line) const { return line - startLine_ >= kTrialLines; }
  void open(int id, int winner, long line, BandSink& sink, double seconds);
  // Once open, every line: the carrier and DCD followed, the text out.
  void track(long line, BandSink& sink, double seconds);
  // Its decoder has been quiet, or the band has shown no signal there, too long.
  bool gone(long line) const;
  // A moved carrier or SNR told, at most once a second.
  void report(long line, BandSink& sink);
  // The band search still sees its signal, at this level over the floor.
  void sawPeak(long line, float overFloor, float snrDb);
  void close(BandSink& sink, double seconds);

  State state() const { return state_; }
  const BandChannel& info() const { return info_; }
  double hz() const;
  double baud() const { return Info(info_.mode.rate).baud(); }
  // The level its peak reached; a weaker peak there is noise.
  float level() const { return level_; }

 private:
  static constexpr int kTrialLines = 6 * kLinesPerSecond;

  class TextBuffer final : public ReceiverSink {
   public:
    void onText(std::uint8_t byte) override;
    void onScope(std::uint8_t) override {}
    // A new signal: its receiver starts afresh, DCD shut.
    void restart() {
      forget();
      dropSamples = 0, sinceOpen = -1, quietSamples = 0, dcd = false;
    }
    // What it has printed goes; an opening still being judged is not forgotten.
    void forget() { count = 0, total = 0, countAtOpen = 0, totalAtOpen = 0; }
    std::array<std::uint8_t, 1024> bytes{};
    int count = 0;
    long total = 0;
    long dropSamples = 0;  // what prints in this much audio more is not text
    long sinceOpen = -1;   // audio since its DCD opened, while that is judged
    int countAtOpen = 0;   // what it held when its DCD opened
    long totalAtOpen = 0;
    long quietSamples = 0;  // audio since it last printed
    bool dcd = false;
  };

  static Mode TrialMode(Rate rate, int trial);
  std::optional<int> qpskWinner() const;
  void watchOpenings(int samples);
  void trimPreamble(long age);
  void flush(BandSink& sink, double seconds);
  void readCalls(std::uint8_t byte, BandSink& sink, double seconds);
  void endOver(BandSink& sink, double seconds);

  State state_ = State::Idle;
  std::array<Receiver, kTrials> rx_;
  std::array<TextBuffer, kTrials> text_;
  int active_ = 0;
  BandChannel info_;
  long startLine_ = 0, heardLine_ = 0, updateLine_ = 0;
  long peakLine_ = 0;  // when the search last saw its signal
  float level_ = 0;    // the strongest its peak stood over the floor
  double reportedHz_ = 0;
  float reportedSnr_ = 0;
  bool quiet_ = false;
  bool overEnded_ = false;  // its calls' run was ended with the over
  CallParser calls_;
  BandCodeCheck codeCheck_;
  bool reversalsKept_ = false;  // the code check's reversals have been acted on
  bool bandpassOn_ = false;     // only beside a strong neighbour
  Bandpass bandpass_;
  std::array<float, kMaxChunk> filtered_{};
};

}  // namespace dsp
