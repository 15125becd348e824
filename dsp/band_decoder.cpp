/*
 * Turns a stream of audio into waterfall lines and a changing set of decoded channels, with all
 * results handed to the caller's sink. Each block is cut at line boundaries; a piece goes into a
 * ring of recent samples and to the lanes, and a full hop then sets off one round of work. That
 * round transforms the newest samples, judges lanes on trial, follows open ones, drops doubles
 * and, on every second line, searches for new stations. A peak that passes the finder and the
 * probe gets a free lane, which starts on audio from the ring. Closing a lane also bars its
 * frequency from new looks for a while.
 */
#include "band_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "band_finder.h"
#include "band_probe.h"
#include "band_search.h"
#include "fft.h"
#include "light_channel.h"
#include "spectrum.h"

namespace dsp {

namespace {
constexpr int kLinesPerSecond = int(BandDecoder::kWaterfallLinesPerSecond);
// The band is searched every few lines.
constexpr int kSearchEvery = 2;
// Audio the trial decoders start from, so they see the signal's start.
constexpr int kCatchUpSamples = BandProbe::kSamples;
// Noise peaks on an open channel's signal do not count: the signal stands
// within 6 dB of the strongest it stood.
constexpr float kStillThere = 0.25f;

double Baud(const Mode& mode) { return Info(mode.rate).baud(); }
}  // namespace

struct BandDecoder::Parts {
  static constexpr int kRing = BandProbe::kSamples;

  // The last kRing samples, written twice so any recent stretch is one straight read.
  std::array<float, 2 * kRing> ring{};
  // The next slot to write, which is also the oldest sample of the ring's first copy.
  int pos = 0;
  int untilLine = kWaterfallHop;
  long samples = 0, lines = 0;
  std::array<float, kFftSize> window{};
  Fft fft{kFftSize};
  std::array<float, kWaterfallBins> power{};
  std::array<std::uint8_t, kWaterfallBins> line{};
  BandSearch search{kWaterfallFirstBin, kWaterfallBins, kWaterfallBinHz};
  BandFinder finder;
  BandProbe probe;

  // Zero or below means there is no main station to keep clear of.
  double mainHz = -1;
  Mode mainMode{};
  bool decoding = true;
  int nextId = 1;

  // The pool: every channel is made up front and used again.
  std::array<LightChannel, kMaxChannels> lanes;
  // A copy of the open lanes' details, rebuilt at the end of each line; channels() hands out a
  // view of it.
  std::array<BandChannel, kMaxChannels> open{};
  int openCount = 0;

  Parts() {
    for (int i = 0; i < kFftSize; ++i)
      window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
  }

  double seconds() const { return double(samples) / kSampleRate; }
  // Counts back n samples from pos in the second copy, so n may be at most kRing. With n equal to
  // kRing it starts at ring[pos], the oldest sample.
  const float* recent(int n) const { return &ring[std::size_t(pos + kRing - n)]; }

  // Chunks are never longer than a waterfall hop.
  void feed(std::span<const float> chunk) {
    for (const float x : chunk) {
      ring[std::size_t(pos)] = x;
      ring[std::size_t(pos + kRing)] = x;
      pos = (pos + 1) % kRing;
    }
    samples += long(chunk.size());
    for (LightChannel& lane : lanes) lane.decode(chunk);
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
    // Switching off takes effect here, at the next line, because closing needs the sink.
    if (!decoding) {
      for (LightChannel& lane : lanes) closeLane(lane, sink);
    } else {
      // The state is read again after judging, so a lane that opens on this line is also followed
      // on it.
      for (LightChannel& lane : lanes) {
        if (lane.state() == LightChannel::State::Trying) judge(lane, sink);
        if (lane.state() == LightChannel::State::Open) follow(lane, sink);
      }
      dropDuplicates(sink);
      if (lines % kSearchEvery == 0 && lines >= kLinesPerSecond) searchBand();
    }
    openCount = 0;
    for (const LightChannel& lane : lanes)
      if (lane.state() == LightChannel::State::Open) open[std::size_t(openCount++)] = lane.info();
  }

  // The wider of the two signals sets the reach, with a floor of 8 Hz: two at 31.25 baud clash
  // within 18.75 Hz. A peak of unknown rate passes 0 for its baud.
  bool onMain(double hz, double baud) const {
    if (mainHz <= 0) return false;
    return std::abs(hz - mainHz) < std::max({0.6 * Baud(mainMode), 0.6 * baud, 8.0});
  }

  // The frequency is noted before the lane closes. Idle lanes are left out, since with decoding
  // off this runs for every lane on each line and would push the real entries out of the finder's
  // limited cooldown slots.
  void closeLane(LightChannel& lane, BandSink& sink) {
    if (lane.state() != LightChannel::State::Idle) finder.coolDown(lane.info().hz, lines);
    lane.close(sink, seconds());
  }

  void judge(LightChannel& lane, BandSink& sink) {
    // An id is used up only when a trial is won, so a lower id means an earlier opening, which
    // dropDuplicates relies on.
    sink.onTrial(lane.trial(lines));
    if (const auto winner = lane.judge(lines))
      lane.open(nextId++, *winner, lines, sink, seconds());
    else if (lane.expired(lines) || onMain(lane.info().hz, lane.baud()))
      closeLane(lane, sink);
  }

  void follow(LightChannel& lane, BandSink& sink) {
    lane.track(lines, sink, seconds());
    if (lane.gone(lines) || onMain(lane.hz(), lane.baud()))
      closeLane(lane, sink);
    else
      lane.report(lines, sink);
  }

  // Two channels that came onto one station: the younger goes.
  void dropDuplicates(BandSink& sink) {
    for (const LightChannel& a : lanes) {
      if (a.state() != LightChannel::State::Open) continue;
      for (LightChannel& b : lanes) {
        if (&a == &b || b.state() == LightChannel::State::Idle) continue;
        // A lane still on trial has no such protection and gives way to any open one. At 31.25
        // baud, lanes closer than 15.625 Hz count as one station.
        if (b.state() == LightChannel::State::Open && b.info().id < a.info().id) continue;
        if (std::abs(a.hz() - b.hz()) < 0.5 * std::max(a.baud(), b.baud())) closeLane(b, sink);
      }
    }
  }

  // Lanes on trial count too, so a station isn't started twice. At 31.25 baud a lane claims peaks
  // within 30 Hz.
  bool owned(const BandSearch::Peak& peak) const {
    for (const LightChannel& lane : lanes) {
      if (lane.state() == LightChannel::State::Idle) continue;
      if (std::abs(lane.hz() - peak.hz) < 0.8 * lane.baud() + 5.0) return true;
    }
    return false;
  }

  LightChannel* freeLane() {
    for (LightChannel& lane : lanes)
      if (lane.state() == LightChannel::State::Idle) return &lane;
    return nullptr;
  }

  // An open channel's SNR from the peak it sits on, as the average settles.
  void measureOpen() {
    for (LightChannel& lane : lanes) {
      if (lane.state() != LightChannel::State::Open) continue;
      for (const auto& peak : finder.candidates())
        if (std::abs(peak.hz - lane.info().hz) < 0.8 * lane.baud() + 5.0 &&
            peak.overFloor >= kStillThere * lane.level())
          lane.sawPeak(lines, peak.overFloor, peak.snrDb);
    }
  }

  void searchBand() {
    finder.take(search.find());
    measureOpen();
    bool loaded = false;
    for (const auto& peak : finder.candidates()) {
      if (onMain(peak.hz, 0) || owned(peak) || !finder.worthALook(peak, lines)) continue;
      LightChannel* lane = freeLane();
      if (!lane) break;
      // The long transform is made at most once a search, and only if some peak gets this far;
      // each look then reads from it.
      if (!loaded) {
        probe.load(std::span(recent(BandProbe::kSamples), BandProbe::kSamples));
        loaded = true;
      }
      const auto found = probe.look(peak.hz);
      if (!found || onMain(found->hz, Info(found->rate).baud())) {
        // The peak's own frequency is barred, not the probe's estimate, as later searches will
        // report the peak there again.
        finder.coolDown(peak.hz, lines);
        continue;
      }
      // Only audio heard so far: silence before the stream would teach the
      // decoders a noise floor of nothing.
      const int heard = int(std::min<long>(kCatchUpSamples, samples));
      lane->start(*found, peak.snrDb, finder.strongerNear(peak), lines,
                  std::span(recent(heard), std::size_t(heard)));
    }
    // Must come last: worthALook compares with the previous search's candidates, which this
    // overwrites.
    finder.remember();
  }
};

BandDecoder::BandDecoder() : parts_(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, as unique_ptr needs to delete it.
BandDecoder::~BandDecoder() = default;

void BandDecoder::setMain(double carrierHz, const Mode& mode) {
  parts_->mainHz = carrierHz;
  parts_->mainMode = mode;
}

void BandDecoder::setDecoding(bool on) { parts_->decoding = on; }

void BandDecoder::process(std::span<const float> samples, BandSink& sink) {
  Parts& p = *parts_;
  while (!samples.empty()) {
    // Never reads past the next line, so lines fall on the same samples however the stream is
    // split. From a fresh start, 1200 samples go in as 500, 500 and 200, leaving 300 to wait for.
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
