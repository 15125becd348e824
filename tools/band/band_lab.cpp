/*
 * Builds a repeatable synthetic band for the decoder tests. A plan from TestBand goes to Render,
 * which gives each station its text through StationText, has it modulated, distorts it with
 * WithImd where the plan asks, and hands it to one channel that adds gain, clock error, drift and
 * noise. CarrierAt follows the same drift law as Render, so callers can tell where a station
 * should be at a given moment. The order of the plan matters, since texts and text starts are
 * matched to stations by index.
 */
#include "band_lab.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "channel.h"
#include "english.h"
#include "transmitter.h"

namespace band {

namespace {
constexpr double kPi = std::numbers::pi;
// Noise as for a 0 dB station of unit text power.
constexpr double kReferencePower = 0.25;

const char* ModeWord(const dsp::Mode& mode) {
  return mode.modulation == dsp::Modulation::Bpsk ? "bpsk" : "qpsk";
}
}  // namespace

std::vector<StationPlan> TestBand() {
  using dsp::Modulation;
  using dsp::Rate;
  // The constraint length k matters for QPSK; the BPSK entries just carry the default of 5.
  auto m = [](Rate r, Modulation mod, int k = 5) { return dsp::Mode{r, mod, k, false}; };
  const Modulation B = Modulation::Bpsk, Q = Modulation::Qpsk;
  // Spread over the passband, starts staggered over the first 20 s; two
  // stations 60 Hz apart (1500 and 1560 Hz) and one strong with IMD.
  return {
      {m(Rate::Psk31, B), 350, 6, 30, 0, 0.5, 30, "Q1ABC"},
      {m(Rate::Psk31, B), 600, -5, -80, 0.3, 2.0, 30, "Q2DEF"},
      {m(Rate::Psk62, B), 820, 0, 100, 0, 3.5, 30, "Q3GHI"},
      {m(Rate::Psk124, B), 1120, 3, 0, 0, 5.0, 30, "Q4JKL"},
      {m(Rate::Psk31, Q, 5), 1380, -3, 150, 0.2, 1.0, 30, "Q5MNO"},
      {m(Rate::Psk31, B), 1500, 10, 0, 0, 6.5, 30, "Q6PQR"},
      {m(Rate::Psk31, B), 1560, -2, -40, 0, 8.0, 30, "Q7STU"},
      {m(Rate::Psk62, Q, 7), 1750, 2, 60, 0, 2.5, 30, "Q8VWX"},
      {m(Rate::Psk31, B), 1950, 10, 0, 0, 4.0, 30, "Q9YZA", true},
      {m(Rate::Psk31, Q, 9), 2200, 0, -120, 1.0, 9.5, 30, "Q1BCD"},
      {m(Rate::Psk62, B), 2420, -8, 200, 0, 11.0, 30, "Q2EFG"},
      {m(Rate::Psk124, B), 2700, 8, -60, 0.5, 12.5, 30, "Q3HIJ"},
      {m(Rate::Psk31, Q, 7), 2960, -6, 90, 0, 14.0, 30, "Q4KLM"},
      {m(Rate::Psk62, Q, 5), 3180, 4, 0, 0.3, 15.5, 30, "Q5NOP"},
      {m(Rate::Psk31, B), 3400, -8, 20, 1.0, 17.0, 30, "Q6QRS"},
      {m(Rate::Psk31, Q, 9), 3650, 5, -150, 0, 18.5, 30, "Q7TUV"},
  };
}

std::string StationText(const StationPlan& station) {
  const std::string& c = station.call;
  std::string text = "cq cq de " + c + " " + c + " " + ModeWord(station.mode) + " pse k\n";
  // About four characters a second at 31.25 Bd, in proportion above.
  const double perSecond = 3.8 * dsp::Info(station.mode.rate).baud() / 31.25;
  // At 31.25 Bd, 30 s gives 3.8 * 30 = 114 characters, and at twice the rate 228. The CQ and the
  // closing call come on top, so the transmission lasts longer than sendSeconds.
  const std::size_t chars = std::size_t(perSecond * station.sendSeconds);
  std::string english;
  while (english.size() < chars) english.append(cer::kEnglish);
  // The loop appends whole copies and overshoots, so the cut here sets the exact length and may
  // fall within a word.
  english.resize(chars);
  text += english + "\n" + c + " sk\n";
  return text;
}

double CarrierAt(const StationPlan& station, double seconds) {
  // Before the start the carrier stays at hz. With 600 Hz, 0.3 Hz/s and a start at 2 s, it is 603
  // Hz at 12 s. The clock error in ppm is not included.
  return station.hz + station.driftHzPerSecond * std::max(0.0, seconds - station.startSeconds);
}

std::vector<float> WithImd(const std::vector<float>& signal, double carrierHz, double a) {
  // The analytic form: mixed down, low-passed, doubled.
  constexpr int kTaps = 201;
  constexpr double kCutoffHz = 300;
  std::vector<double> taps(kTaps);
  double sum = 0;
  for (int i = 0; i < kTaps; ++i) {
    const double t = i - (kTaps - 1) / 2.0;
    const double sinc = t == 0 ? 1.0
                               : std::sin(2 * kPi * kCutoffHz / dsp::kSampleRate * t) /
                                     (2 * kPi * kCutoffHz / dsp::kSampleRate * t);
    // Using i + 1 over kTaps + 1 keeps the end taps above zero, so all 201 contribute.
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * (i + 1) / (kTaps + 1));
    taps[std::size_t(i)] = sinc * hann;
    sum += taps[std::size_t(i)];
  }
  const std::size_t n = signal.size();
  std::vector<std::complex<double>> mixed(n), z(n);
  const double w = 2 * kPi * carrierHz / dsp::kSampleRate;
  for (std::size_t i = 0; i < n; ++i) mixed[i] = double(signal[i]) * std::polar(1.0, -w * double(i));
  const int half = (kTaps - 1) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::complex<double> acc{};
    for (int k = 0; k < kTaps; ++k) {
      // Centring the filter on sample i leaves no delay. Samples beyond either end count as zero.
      const long j = long(i) + k - half;
      if (j >= 0 && j < long(n)) acc += taps[std::size_t(k)] * mixed[std::size_t(j)];
    }
    // Dividing by the tap sum gives unit gain at the carrier. The factor 2 restores the half of a
    // real signal's amplitude that went to the negative-frequency image.
    z[i] = 2.0 * acc / sum;
  }
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The cubic term acts on the envelope: with a = -0.4, a magnitude of 1 becomes 0.6, but 0.5
    // becomes 0.45.
    const std::complex<double> y = z[i] + a * std::norm(z[i]) * z[i];
    out[i] = float((y * std::polar(1.0, w * double(i))).real());
  }
  return out;
}

Band Render(const std::vector<StationPlan>& plan, std::uint64_t seed, int only, double snrShiftDb) {
  Band band;
  band.noiseVariance = dsp::NoiseVarianceFor(0, kReferencePower);
  double end = 0;
  dsp::Channel channel(seed);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const StationPlan& s = plan[i];
    const std::string text = StationText(s);
    band.texts.push_back(text);
    band.textStarts.push_back(s.startSeconds + 1.0);
    std::vector<float> signal = dsp::RenderText(s.mode, text, s.hz, 255);
    if (s.imd) signal = WithImd(signal, s.hz);
    end = std::max(end, s.startSeconds + double(signal.size()) / dsp::kSampleRate);
    // The skip comes after the text and the end time are recorded, so indexes and audio length are
    // the same for one station as for all.
    if (only >= 0 && int(i) != only) continue;
    // Dividing by the mode's text power makes the SNR hold for text: 10 dB asks for 10 * 0.25 =
    // 2.5.
    const double gain = std::sqrt(std::pow(10.0, (s.snrDb + snrShiftDb) / 10.0) * kReferencePower /
                                  dsp::TextPower(s.mode, 255));
    signal.insert(signal.begin(), std::size_t(s.startSeconds * dsp::kSampleRate), 0.0f);
    dsp::Station station;
    station.source = dsp::PlayBuffer(std::move(signal));
    // Cancels the drift that builds up during the leading silence, so the station starts on hz:
    // 0.3 Hz/s and 2 s give -0.6 Hz.
    station.offsetHz = -s.driftHzPerSecond * s.startSeconds;
    station.driftHzPerSecond = s.driftHzPerSecond;
    station.ppm = s.ppm;
    station.gain = gain;
    channel.addStation(std::move(station));
  }
  channel.setNoiseVariance(band.noiseVariance);
  band.audio.resize(std::size_t((end + 3.0) * dsp::kSampleRate));
  channel.process(band.audio);
  return band;
}

}  // namespace band
