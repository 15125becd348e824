#include "channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "liquid_api.h"
#include "transmitter.h"

namespace dsp {

double GaussianNoise::next() {
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = double(engine_() >> 11) * 0x1.0p-52 - 1.0;
    v = double(engine_() >> 11) * 0x1.0p-52 - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * f;
  hasSpare_ = true;
  return u * f;
}

FadingProfile ProfileOf(Fading fading) {
  switch (fading) {
    case Fading::Good:
      return {0.0005, 0.1};
    case Fading::Moderate:
      return {0.001, 0.5};
    case Fading::Poor:
      return {0.002, 1.0};
    case Fading::None:
      break;
  }
  return {0.0, 0.0};
}

RayleighPath::RayleighPath(double dopplerSpreadHz, double meanPower, std::uint64_t seed) : noise_(seed) {
  const double spread = std::max(dopplerSpreadHz, 0.001);
  // Gains are made at about 32 x the spread, then interpolated: the
  // Gaussian spectrum is far inside that band.
  interpolation_ = std::max(1, int(std::lround(kSampleRate / (32.0 * spread))));
  const double lowRate = double(kSampleRate) / interpolation_;
  // A Gaussian impulse response whose squared spectrum is a Gaussian of
  // standard deviation spread / 2.
  const double sigmaF = spread / 2.0;
  const double sigmaN = lowRate / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigmaF);
  const int half = int(std::ceil(4.0 * sigmaN));
  taps_.resize(std::size_t(2 * half + 1));
  double energy = 0;
  for (int n = -half; n <= half; ++n) {
    const double h = std::exp(-double(n) * n / (2.0 * sigmaN * sigmaN));
    taps_[std::size_t(n + half)] = float(h);
    energy += h * h;
  }
  for (auto& t : taps_) t = float(t / std::sqrt(energy));
  scale_ = float(std::sqrt(meanPower / 2.0));
  history_.resize(taps_.size());
  for (std::size_t i = 0; i < taps_.size(); ++i) advance();  // start in the steady state
  advance();
}

void RayleighPath::advance() {
  previous_ = current_;
  history_[pos_] = std::complex<float>(float(noise_.next()), float(noise_.next())) * scale_;
  pos_ = (pos_ + 1) % history_.size();
  std::complex<float> sum{0, 0};
  for (std::size_t k = 0; k < taps_.size(); ++k) sum += taps_[k] * history_[(pos_ + k) % history_.size()];
  current_ = sum;
}

std::complex<float> RayleighPath::next() {
  const float a = float(phase_) / float(interpolation_);
  const std::complex<float> g = previous_ + (current_ - previous_) * a;
  if (++phase_ == interpolation_) {
    phase_ = 0;
    advance();
  }
  return g;
}

SampleSource PlayBuffer(std::vector<float> samples) {
  struct State {
    std::vector<float> samples;
    std::size_t pos = 0;
  };
  auto state = std::make_shared<State>(State{std::move(samples)});
  return [state](std::span<float> out) {
    const std::size_t n = std::min(out.size(), state->samples.size() - state->pos);
    std::copy_n(state->samples.begin() + std::ptrdiff_t(state->pos), n, out.begin());
    std::fill(out.begin() + std::ptrdiff_t(n), out.end(), 0.0f);
    state->pos += n;
  };
}

// One station's way to the receiver: clock error, then on the analytic
// signal the carrier offset and the two fading paths.
struct Channel::Path {
  static constexpr std::size_t kBlock = 256;
  static constexpr unsigned kResamplerTaps = 64;  // either side
  // The resampler delays a station by its half length; it arrives as
  // late as it always has behind a clock error, 8 samples, so that the
  // fixed seeds of the figures and tests meet it where they did.
  static constexpr unsigned kClockDelay = 8;

  Path(Station s, std::uint64_t seed) : station(std::move(s)) {
    input.resize(kBlock);
    if (station.ppm != 0) {
      const float rate = float(1.0 / (1.0 + station.ppm * 1e-6));
      // Flat to 3850 Hz: a short filter's slope took 3.5 dB off a station
      // at 3400 Hz. 64 filters, interpolated, keep the spurs some 37 dB
      // down at the top of the band; more cost a long design per station.
      resampler = resamp_rrrf_create(rate, kResamplerTaps, 0.495f, 80.0f, 64);
      resampled.resize(kBlock * 2 + 8);
      fifo.reserve(resampled.size());
      unheard = kResamplerTaps - kClockDelay;
    }
    const FadingProfile profile = ProfileOf(station.fading);
    if (station.offsetHz != 0 || station.driftHzPerSecond != 0 || station.fading != Fading::None)
      hilbert = firhilbf_create(25, 80.0f);
    rotorStep = std::polar(1.0, 2.0 * std::numbers::pi * station.offsetHz / kSampleRate);
    chirp = std::polar(
        1.0, 2.0 * std::numbers::pi * station.driftHzPerSecond / (double(kSampleRate) * kSampleRate));
    if (station.fading != Fading::None) {
      direct = std::make_unique<RayleighPath>(profile.dopplerSpreadHz, 0.5, seed * 2 + 1);
      delayed = std::make_unique<RayleighPath>(profile.dopplerSpreadHz, 0.5, seed * 2 + 2);
      delayLine.assign(std::size_t(std::lround(profile.delaySeconds * kSampleRate)) + 1, {0, 0});
    }
  }
  ~Path() {
    if (resampler) resamp_rrrf_destroy(resampler);
    if (hilbert) firhilbf_destroy(hilbert);
  }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  // The station's samples after its clock error.
  void clocked(std::span<float> out) {
    if (!resampler) {
      station.source(out);
      return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
      if (fifoPos == fifo.size()) {
        fifo.clear();
        fifoPos = 0;
        station.source(input);
        unsigned written = 0;
        resamp_rrrf_execute_block(resampler, input.data(), unsigned(input.size()), resampled.data(),
                                  &written);
        fifo.assign(resampled.begin(), resampled.begin() + written);
        fifoPos = std::min(unheard, fifo.size());
        unheard -= fifoPos;
        continue;
      }
      const std::size_t n = std::min(out.size() - done, fifo.size() - fifoPos);
      std::copy_n(fifo.begin() + std::ptrdiff_t(fifoPos), n, out.begin() + std::ptrdiff_t(done));
      fifoPos += n;
      done += n;
    }
  }

  void fill(std::span<float> out) {
    clocked(out);
    if (!hilbert) return;
    for (float& x : out) {
      std::complex<float> z;
      firhilbf_r2c_execute(hilbert, x, &z);
      z *= std::complex<float>(rotor);
      rotor *= rotorStep;
      rotorStep *= chirp;
      if (direct) {
        const std::complex<float> old = delayLine[delayPos];
        delayLine[delayPos] = z;
        delayPos = (delayPos + 1) % delayLine.size();
        z = direct->next() * z + delayed->next() * old;
      }
      x = z.real();
    }
    rotor /= std::abs(rotor);
    rotorStep /= std::abs(rotorStep);
  }

  Station station;
  resamp_rrrf resampler = nullptr;
  firhilbf hilbert = nullptr;
  std::vector<float> input, resampled, fifo;
  std::size_t fifoPos = 0, unheard = 0;
  std::complex<double> rotor{1, 0}, rotorStep{1, 0}, chirp{1, 0};
  std::unique_ptr<RayleighPath> direct, delayed;
  std::vector<std::complex<float>> delayLine;
  std::size_t delayPos = 0;
};

Channel::Channel(std::uint64_t seed) : noise_(seed), seed_(seed) {}
Channel::~Channel() = default;

void Channel::addStation(Station station) {
  paths_.push_back(std::make_unique<Path>(std::move(station), seed_ * 1000 + paths_.size() + 1));
}

void Channel::setSnr(double snrDb, double signalPower) {
  noiseSigma_ = std::sqrt(NoiseVarianceFor(snrDb, signalPower));
}

void Channel::process(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (scratch_.size() < out.size()) scratch_.resize(out.size());
  const std::span<float> scratch(scratch_.data(), out.size());
  for (auto& path : paths_) {
    path->fill(scratch);
    const float gain = float(path->station.gain);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += gain * scratch[i];
  }
  if (noiseSigma_ > 0)
    for (float& x : out) x += float(noiseSigma_ * noise_.next());
}

double NoiseVarianceFor(double snrDb, double signalPower) {
  // The noise in 3000 Hz is 3000 / 4000 of all the noise up to 4000 Hz.
  return signalPower / std::pow(10.0, snrDb / 10.0) * 4000.0 / 3000.0;
}

double PowerOf(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float x : samples) sum += double(x) * x;
  return sum / double(samples.size());
}

std::vector<double> PowerSpectrum(std::span<const float> samples, std::size_t size) {
  std::vector<std::complex<float>> in(size), out(size);
  fftplan plan = fft_create_plan(unsigned(size), in.data(), out.data(), LIQUID_FFT_FORWARD, 0);
  std::vector<float> window(size);
  for (std::size_t i = 0; i < size; ++i)
    window[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(size)));
  std::vector<double> power(size / 2 + 1, 0.0);
  for (std::size_t start = 0; start + size <= samples.size(); start += size / 2) {
    for (std::size_t i = 0; i < size; ++i) in[i] = samples[start + i] * window[i];
    fft_execute(plan);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(out[k]);
  }
  fft_destroy_plan(plan);
  return power;
}

double OccupiedBandwidth(std::span<const float> samples, double fraction) {
  const std::size_t size = 8192;
  const std::vector<double> power = PowerSpectrum(samples, size);
  double total = 0;
  for (double p : power) total += p;
  const double tail = total * (1.0 - fraction) / 2.0;
  const double binHz = double(kSampleRate) / double(size);
  // Edges interpolated inside the bin where the running sum crosses.
  const auto edge = [&](double target) {
    double sum = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      if (sum + power[k] >= target) return (double(k) - 0.5 + (target - sum) / power[k]) * binHz;
      sum += power[k];
    }
    return double(power.size()) * binHz;
  };
  return edge(total - tail) - edge(tail);
}

double TextPower(const Mode& mode, int level) {
  static constexpr std::string_view kText =
      "The quick brown fox jumps over the lazy dog. Radio amateurs have chatted on "
      "PSK31 since 1998: cq cq de q1abc, name is Pat, rig 50 watts into a dipole. "
      "How copy? Signals here are fine, 73 and good DX.\r\n";
  const std::vector<float> samples = RenderText(mode, kText, 1000.0, level);
  Transmitter tx;
  tx.configure(mode);
  const std::size_t symbol = std::size_t(Info(mode.rate).symbolSamples);
  const std::size_t pre = std::size_t(tx.preambleSymbols());
  const std::size_t tail = pre + 1 + std::size_t(tx.flushSymbols());
  const std::size_t begin = (pre + 1) * symbol, end = samples.size() - tail * symbol;
  return PowerOf(std::span<const float>(samples.data() + begin, end - begin));
}

}  // namespace dsp
