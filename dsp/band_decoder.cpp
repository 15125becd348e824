#include "band_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "band_code_check.h"
#include "band_probe.h"
#include "band_search.h"
#include "bandpass.h"
#include "call_parser.h"
#include "fft.h"
#include "receiver.h"
#include "spectrum.h"

namespace dsp {

namespace {
constexpr int kLinesPerSecond = int(BandDecoder::kWaterfallLinesPerSecond);
// The band is searched every few lines.
constexpr int kSearchEvery = 2;
// A peak must be seen in two searches running before it is looked at.
constexpr double kSamePeakHz = 6.0;
// A peak that showed no PSK signal is left alone for a while.
constexpr int kCooldownLines = 3 * kLinesPerSecond / 2;
constexpr int kMaxCooldowns = 64;
// Until a channel knows its mode it decodes every modulation and code at
// the rate the probe found, and opens with the one that fits: BPSK once its
// decoder prints under DCD on half-turn steps, a QPSK code once its check
// alone explains the pairs. What the winner printed meanwhile is kept.
constexpr int kTrials = 5;
constexpr auto kCodes = BandCodeCheck::kCodes;
static_assert(kCodes.size() == kTrials - 1);
constexpr int kDecideChars = 2;
// Share of phase steps by odd quarter turns: at most this for BPSK, at
// least the other for QPSK's text (half of them, less noise).
constexpr float kBpskOddTurns = 0.12f, kQpskOddTurns = 0.25f;
// The right code's check explains nearly all pairs, and clearly more than
// any other code's.
constexpr float kCodeErrors = 0.1f, kCodeMargin = 0.08f;
// A station found in mid-over shows no preamble: its checks are trusted
// after this long.
constexpr int kBlindLines = 4 * kLinesPerSecond;
// Reversals seen this soon after a channel's start are its preamble's.
constexpr int kTrimLines = 2 * kLinesPerSecond;
constexpr int kTrialLines = 6 * kLinesPerSecond;
// Audio the trial decoders start from, so they see the signal's start.
constexpr int kCatchUpSamples = BandProbe::kSamples;
// A channel closes once its decoder has been quiet this long, and a
// station quiet for the shorter time begins a new over.
constexpr int kCloseLines = 4 * kLinesPerSecond;
constexpr int kOverGapLines = 2 * kLinesPerSecond;
// It also closes once the band shows no signal there for this long: a
// decoder may hold DCD on noise for a while after its station has gone.
// Noise peaks there do not count: the signal stands within 6 dB of the
// strongest it stood.
constexpr int kGoneLines = 4 * kLinesPerSecond;
constexpr float kStillThere = 0.25f;
// Products of third order stand at least 20 dB below both signals
// that make them.
constexpr float kImdBelow = 100.0f;
constexpr double kImdMatchHz = 8.0;
// A preamble's or idle's reversals show as two tones a symbol rate apart of
// about one level: the station lies between them.
constexpr float kPairLevel = 2.5f;
constexpr double kPairSpacing = 0.15;
// A stronger signal within this reach of the receivers' AFC would pull
// them off their station and lift their noise floor: such a channel gets a
// bandpass of this many symbol rates either side ahead of its decoders.
constexpr double kAfcReachHz = 45.0;
constexpr double kBandpassBauds = 0.6;

class TextBuffer final : public ReceiverSink {
 public:
  void onText(std::uint8_t byte) override {
    if (count < int(bytes.size())) bytes[std::size_t(count++)] = byte;
    ++total;
  }
  void onScope(std::uint8_t) override {}
  void clear() { count = 0, total = 0; }
  std::array<std::uint8_t, 1024> bytes{};
  int count = 0;
  long total = 0;
};

Mode TrialMode(Rate rate, int trial) {
  if (trial == 0) return {rate, Modulation::Bpsk, 5, false};
  return {rate, Modulation::Qpsk, kCodes[std::size_t(trial - 1)], false};
}

double Baud(const Mode& mode) { return Info(mode.rate).baud(); }
}  // namespace

struct BandDecoder::Parts {
  static constexpr int kRing = BandProbe::kSamples;

  // The last kRing samples, written twice so any recent stretch is one straight read.
  std::array<float, 2 * kRing> ring{};
  int pos = 0;
  int untilLine = kWaterfallHop;
  long samples = 0, lines = 0;
  std::array<float, kFftSize> window{};
  Fft fft{kFftSize};
  std::array<float, kWaterfallBins> power{};
  std::array<std::uint8_t, kWaterfallBins> line{};
  BandSearch search{kWaterfallFirstBin, kWaterfallBins, kWaterfallBinHz};
  BandProbe probe;

  double mainHz = -1;
  Mode mainMode{};
  bool decoding = true;
  int nextId = 1;

  struct Lane {
    enum class State : std::uint8_t { Idle, Trying, Open };
    State state = State::Idle;
    std::array<std::unique_ptr<Receiver>, kTrials> rx;
    std::array<TextBuffer, kTrials> text;
    int active = 0;
    BandChannel info;
    long startLine = 0, heardLine = 0, updateLine = 0;
    long peakLine = 0;  // when the search last saw its signal
    float level = 0;    // the strongest its peak stood over the floor
    double reportedHz = 0;
    float reportedSnr = 0;
    bool quiet = false;
    CallParser calls;
    BandCodeCheck codeCheck;
    bool reversalsKept = false;          // the code check's reversals have been acted on
    std::unique_ptr<Bandpass> bandpass;  // only beside a strong neighbour
    std::array<float, kWaterfallHop> filtered{};
    double baud() const { return Baud(info.mode); }
  };
  std::array<Lane, kMaxChannels> lanes;
  std::array<BandChannel, kMaxChannels> open{};
  int openCount = 0;

  std::array<BandSearch::Peak, BandSearch::kMaxPeaks> candidates{};
  int candidateCount = 0;
  std::array<double, BandSearch::kMaxPeaks> lastPeaks{};
  int lastPeakCount = 0;
  struct Cooldown {
    double hz = 0;
    long untilLine = 0;
  };
  std::array<Cooldown, kMaxCooldowns> cooldowns{};

  Parts() {
    for (int i = 0; i < kFftSize; ++i)
      window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
  }

  const float* recent(int n) const { return &ring[std::size_t(pos + kRing - n)]; }

  void feed(std::span<const float> chunk) {
    for (const float x : chunk) {
      ring[std::size_t(pos)] = x;
      ring[std::size_t(pos + kRing)] = x;
      pos = (pos + 1) % kRing;
    }
    samples += long(chunk.size());
    for (Lane& lane : lanes) decode(lane, chunk);
  }

  // Chunks are never longer than a waterfall hop.
  static void decode(Lane& lane, std::span<const float> chunk) {
    if (lane.state == Lane::State::Idle) return;
    if (lane.bandpass) {
      const auto out = std::span(lane.filtered).first(chunk.size());
      lane.bandpass->process(chunk, out);
      chunk = out;
    }
    if (lane.state == Lane::State::Trying) {
      for (int t = 0; t < kTrials; ++t) lane.rx[std::size_t(t)]->process(chunk, lane.text[std::size_t(t)]);
      lane.codeCheck.setCarrier(lane.rx[1]->carrier());
      lane.codeCheck.process(chunk);
    } else {
      lane.rx[std::size_t(lane.active)]->process(chunk, lane.text[std::size_t(lane.active)]);
    }
  }

  void emitLine(BandSink& sink) {
    auto in = fft.input();
    const float* x = recent(kFftSize);
    for (int i = 0; i < kFftSize; ++i) in[std::size_t(i)] = window[std::size_t(i)] * x[i];
    fft.execute();
    const auto out = fft.output();
    // A sine of amplitude a peaks at a/2 times the window's sum: a*a/2 here.
    const double norm = 2.0 / std::pow(kFftSize / 2.0, 2);
    for (int b = 0; b < kWaterfallBins; ++b) {
      const double p = std::norm(out[std::size_t(kWaterfallFirstBin + b)]) * norm;
      power[std::size_t(b)] = float(p);
      line[std::size_t(b)] = Spectrum::LevelOf(p);
    }
    sink.onWaterfall(line);
    search.addLine(power);
  }

  void onLine(BandSink& sink) {
    ++lines;
    emitLine(sink);
    if (!decoding) {
      for (Lane& lane : lanes) closeLane(lane, sink);
    } else {
      for (Lane& lane : lanes) {
        if (lane.state == Lane::State::Trying) judge(lane, sink);
        if (lane.state == Lane::State::Open) follow(lane, sink);
      }
      dropDuplicates(sink);
      if (lines % kSearchEvery == 0 && lines >= kLinesPerSecond) searchBand();
    }
    openCount = 0;
    for (const Lane& lane : lanes)
      if (lane.state == Lane::State::Open) open[std::size_t(openCount++)] = lane.info;
  }

  bool onMain(double hz, double baud) const {
    if (mainHz <= 0) return false;
    return std::abs(hz - mainHz) < std::max({0.6 * Baud(mainMode), 0.6 * baud, 8.0});
  }

  void closeLane(Lane& lane, BandSink& sink) {
    if (lane.state == Lane::State::Open) sink.onClose(lane.info.id);
    if (lane.state != Lane::State::Idle) coolDown(lane.info.hz);
    lane.state = Lane::State::Idle;
    for (auto& rx : lane.rx) rx.reset();
    lane.bandpass.reset();
  }

  // The phase steps tell the modulation once text flows; among the QPSK
  // codes the one whose own check alone explains the pairs wins, once its
  // decoder holds DCD.
  void judge(Lane& lane, BandSink& sink) {
    const long age = lines - lane.startLine;
    if (lane.bandpass) lane.bandpass->setCarrier(lane.rx[1]->carrier());
    const TextBuffer& bpsk = lane.text[0];
    const float odd = lane.codeCheck.oddTurns();
    int winner = -1;
    if (lane.rx[0]->dcd() && bpsk.total >= kDecideChars && odd <= kBpskOddTurns) winner = 0;
    // Reversals (preamble, idle) fit every code and lie on the BPSK axis:
    // until they have been seen the checks may still be reading noise.
    const BandCodeCheck& check = lane.codeCheck;
    if (check.reversalsSeen() && !lane.reversalsKept) {
      // What the decoders printed before the preamble's reversals is noise
      // or the start of their acquisition; drop it.
      lane.reversalsKept = true;
      if (age <= kTrimLines)
        for (TextBuffer& text : lane.text) text.clear();
    }
    if (winner < 0 && odd >= kQpskOddTurns && (check.reversalsSeen() || age >= kBlindLines)) {
      int best = 0;
      for (int c = 1; c < int(kCodes.size()); ++c)
        if (check.errors(c) < check.errors(best)) best = c;
      bool clear = check.errors(best) <= kCodeErrors;
      for (int c = 0; c < int(kCodes.size()); ++c)
        if (c != best && check.errors(c) < 2 * check.errors(best) + kCodeMargin) clear = false;
      if (clear && lane.rx[std::size_t(1 + best)]->dcd()) winner = 1 + best;
    }
    if (winner >= 0) {
      openLane(lane, winner, sink);
    } else if (age >= kTrialLines || onMain(lane.info.hz, lane.baud())) {
      closeLane(lane, sink);
    }
  }

  void openLane(Lane& lane, int winner, BandSink& sink) {
    lane.state = Lane::State::Open;
    lane.active = winner;
    for (int t = 0; t < kTrials; ++t)
      if (t != winner) lane.rx[std::size_t(t)].reset();
    Receiver& rx = *lane.rx[std::size_t(winner)];
    lane.info.id = nextId++;
    lane.info.mode = rx.mode();
    lane.info.hz = rx.carrier();
    lane.heardLine = lines;
    lane.updateLine = lines;
    lane.peakLine = lines;
    lane.level = 0;
    lane.reportedHz = lane.info.hz;
    lane.reportedSnr = lane.info.snrDb;
    lane.quiet = false;
    lane.calls.newOver();
    sink.onOpen(lane.info);
    flush(lane, sink);
  }

  void flush(Lane& lane, BandSink& sink) {
    TextBuffer& text = lane.text[std::size_t(lane.active)];
    for (int i = 0; i < text.count; ++i) {
      const std::uint8_t byte = text.bytes[std::size_t(i)];
      sink.onText(lane.info.id, byte);
      lane.calls.push(byte, [&](const CallParser::Found& found) {
        CallHeard call;
        std::memcpy(call.call.data(), found.call.data(), std::min(call.call.size(), found.call.size()));
        call.call.back() = '\0';
        call.kind = found.cq ? CallHeard::Kind::Cq : CallHeard::Kind::De;
        call.channel = lane.info.id;
        call.hz = lane.info.hz;
        call.mode = lane.info.mode;
        call.snrDb = lane.info.snrDb;
        call.seconds = double(samples) / kSampleRate;
        sink.onCall(call);
      });
    }
    text.count = 0;
  }

  void follow(Lane& lane, BandSink& sink) {
    Receiver& rx = *lane.rx[std::size_t(lane.active)];
    lane.info.hz = rx.carrier();
    if (lane.bandpass) lane.bandpass->setCarrier(lane.info.hz);
    if (rx.dcd()) {
      if (lane.quiet && lines - lane.heardLine >= kOverGapLines) lane.calls.newOver();
      lane.quiet = false;
      lane.heardLine = lines;
    } else {
      lane.quiet = true;
    }
    flush(lane, sink);
    if (lines - lane.heardLine >= kCloseLines || lines - lane.peakLine >= kGoneLines ||
        onMain(lane.info.hz, lane.baud())) {
      closeLane(lane, sink);
      return;
    }
    if (lines - lane.updateLine >= kLinesPerSecond &&
        (std::abs(lane.info.hz - lane.reportedHz) >= 1.0 ||
         std::abs(lane.info.snrDb - lane.reportedSnr) >= 3.0f)) {
      lane.updateLine = lines;
      lane.reportedHz = lane.info.hz;
      lane.reportedSnr = lane.info.snrDb;
      sink.onUpdate(lane.info);
    }
  }

  // Two channels that came onto one station: the younger goes.
  void dropDuplicates(BandSink& sink) {
    for (Lane& a : lanes) {
      if (a.state != Lane::State::Open) continue;
      for (Lane& b : lanes) {
        if (&a == &b || b.state == Lane::State::Idle) continue;
        if (b.state == Lane::State::Open && b.info.id < a.info.id) continue;
        const double hzB = b.state == Lane::State::Open ? b.info.hz : b.rx[0]->carrier();
        if (std::abs(a.info.hz - hzB) < 0.5 * std::max(a.baud(), b.baud())) closeLane(b, sink);
      }
    }
  }

  void coolDown(double hz) {
    Cooldown* slot = &cooldowns[0];
    for (Cooldown& c : cooldowns)
      if (c.untilLine < slot->untilLine) slot = &c;
    *slot = {hz, lines + kCooldownLines};
  }

  bool cooling(double hz) const {
    for (const Cooldown& c : cooldowns)
      if (c.untilLine > lines && std::abs(c.hz - hz) < kSamePeakHz) return true;
    return false;
  }

  double laneHz(const Lane& lane) const {
    return lane.state == Lane::State::Open ? lane.info.hz : lane.rx[0]->carrier();
  }

  bool owned(const BandSearch::Peak& peak) const {
    for (const Lane& lane : lanes) {
      if (lane.state == Lane::State::Idle) continue;
      if (std::abs(laneHz(lane) - peak.hz) < 0.8 * lane.baud() + 5.0) return true;
    }
    return false;
  }

  // A weak peak at 2 f1 - f2 of two far stronger ones (f2 may be f1's own
  // other side) is their third-order product, not a station; so is one at
  // 2 f1 + f2, or 3 f1, which an overdriven sound card adds.
  static bool IsProduct(const BandSearch::Peak& p, std::span<const BandSearch::Peak> peaks) {
    const auto within = [&](double hz) { return std::abs(hz - p.hz) < kImdMatchHz; };
    for (const auto& f1 : peaks) {
      if (f1.overFloor < kImdBelow * p.overFloor) continue;
      for (const auto& f2 : peaks) {
        if (f2.overFloor < kImdBelow * p.overFloor) continue;
        if (within(2 * f1.hz - f2.hz) || within(2 * f1.hz + f2.hz)) return true;
      }
    }
    return false;
  }

  Lane* freeLane() {
    for (Lane& lane : lanes)
      if (lane.state == Lane::State::Idle) return &lane;
    return nullptr;
  }

  void searchBand() {
    const auto peaks = search.find();
    candidateCount = 0;
    std::array<bool, BandSearch::kMaxPeaks> paired{};
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      for (std::size_t j = i + 1; j < peaks.size() && !paired[i]; ++j) {
        if (paired[j] || peaks[i].overFloor > kPairLevel * peaks[j].overFloor) continue;
        const double spacing = std::abs(peaks[i].hz - peaks[j].hz);
        for (const RateInfo& info : kRates) {
          if (std::abs(spacing - info.baud()) > kPairSpacing * info.baud()) continue;
          BandSearch::Peak mid = peaks[i];
          mid.hz = 0.5 * (peaks[i].hz + peaks[j].hz);
          mid.lowHz = std::min(peaks[i].lowHz, peaks[j].lowHz);
          mid.highHz = std::max(peaks[i].highHz, peaks[j].highHz);
          candidates[candidateCount++] = mid;
          paired[i] = paired[j] = true;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < peaks.size(); ++i)
      if (!paired[i]) candidates[candidateCount++] = peaks[i];
    const auto found = std::span(candidates).first(std::size_t(candidateCount));
    // An open channel's SNR from the peak it sits on, as the average settles.
    for (Lane& lane : lanes) {
      if (lane.state != Lane::State::Open) continue;
      for (const auto& peak : found)
        if (std::abs(peak.hz - lane.info.hz) < 0.8 * lane.baud() + 5.0 &&
            peak.overFloor >= kStillThere * lane.level) {
          lane.info.snrDb = peak.snrDb;
          lane.level = std::max(peak.overFloor, lane.level);
          lane.peakLine = lines;
        }
    }
    bool loaded = false;
    for (const auto& peak : found) {
      if (onMain(peak.hz, 0) || owned(peak) || IsProduct(peak, found) || cooling(peak.hz)) continue;
      bool seen = false;
      for (int i = 0; i < lastPeakCount; ++i)
        seen |= std::abs(lastPeaks[std::size_t(i)] - peak.hz) < kSamePeakHz;
      if (!seen) continue;
      Lane* lane = freeLane();
      if (!lane) break;
      if (!loaded) {
        probe.load(std::span(recent(BandProbe::kSamples), BandProbe::kSamples));
        loaded = true;
      }
      const auto found = probe.look(peak.hz);
      if (!found || onMain(found->hz, Info(found->rate).baud())) {
        coolDown(peak.hz);
        continue;
      }
      startLane(*lane, *found, peak, strongerNear(peak, peaks));
    }
    lastPeakCount = 0;
    for (const auto& peak : std::span(candidates).first(std::size_t(candidateCount)))
      lastPeaks[std::size_t(lastPeakCount++)] = peak.hz;
  }

  static bool strongerNear(const BandSearch::Peak& peak, std::span<const BandSearch::Peak> peaks) {
    for (const auto& other : peaks)
      if (other.overFloor > peak.overFloor &&
          std::abs(other.hz - peak.hz) > 0.5 * (peak.highHz - peak.lowHz) &&
          std::abs(other.hz - peak.hz) < kAfcReachHz + 0.5 * (other.highHz - other.lowHz))
        return true;
    return false;
  }

  void startLane(Lane& lane, const BandProbe::Finding& found, const BandSearch::Peak& peak, bool neighbour) {
    lane.state = Lane::State::Trying;
    lane.startLine = lines;
    lane.info = {};
    lane.info.hz = found.hz;
    lane.info.mode = TrialMode(found.rate, 0);
    lane.info.snrDb = peak.snrDb;
    lane.reversalsKept = false;
    if (neighbour) {
      lane.bandpass = std::make_unique<Bandpass>(kBandpassBauds * Info(found.rate).baud());
      lane.bandpass->setCarrier(found.hz);
    }
    for (int t = 0; t < kTrials; ++t) {
      auto& rx = lane.rx[std::size_t(t)];
      rx = std::make_unique<Receiver>();
      rx->setMode(TrialMode(found.rate, t));
      rx->setCarrier(found.hz);
      lane.text[std::size_t(t)].clear();
    }
    lane.codeCheck.start(found.hz, found.rate);
    // Only audio heard so far: silence before the stream would teach the
    // decoders a noise floor of nothing.
    const int heard = int(std::min<long>(kCatchUpSamples, samples));
    const float* from = recent(heard);
    for (int done = 0; done < heard; done += kWaterfallHop)
      decode(lane, std::span(from + done, std::size_t(std::min(kWaterfallHop, heard - done))));
  }
};

BandDecoder::BandDecoder() : parts_(std::make_unique<Parts>()) {}
BandDecoder::~BandDecoder() = default;

void BandDecoder::setMain(double carrierHz, const Mode& mode) {
  parts_->mainHz = carrierHz;
  parts_->mainMode = mode;
}

void BandDecoder::setDecoding(bool on) { parts_->decoding = on; }

void BandDecoder::process(std::span<const float> samples, BandSink& sink) {
  Parts& p = *parts_;
  while (!samples.empty()) {
    const std::size_t n = std::min<std::size_t>(samples.size(), std::size_t(p.untilLine));
    p.feed(samples.first(n));
    samples = samples.subspan(n);
    p.untilLine -= int(n);
    if (p.untilLine > 0) continue;
    p.untilLine = kWaterfallHop;
    p.onLine(sink);
  }
}

double BandDecoder::seconds() const { return double(parts_->samples) / kSampleRate; }

std::span<const BandChannel> BandDecoder::channels() const {
  return std::span(parts_->open).first(std::size_t(parts_->openCount));
}

}  // namespace dsp
