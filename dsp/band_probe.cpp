#include "band_probe.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {
// The envelope line stands this far over the envelope's mean spectrum.
constexpr float kLineScore = 9.0f;
// A rate's signal is cut this many symbol rates wide either side, plus the
// centre's uncertainty.
constexpr double kCutBauds = 0.8, kCutSlackHz = 3.0;
// The envelope's noise is taken from this many bins (0.49 Hz) either side
// of the line, leaving out those next to it.
constexpr int kLineGuard = 4, kLineReach = 24;
// A carrier: this share of the power within kCarrierReachHz in one line.
constexpr float kCarrierShare = 0.6f;
constexpr double kCarrierReachHz = 20.0;

// Inverse FFT through the forward one: conj(FFT(conj(x))) / n.
void InverseInPlace(Fft& fft) {
  for (auto& v : fft.input()) v = std::conj(v);
  fft.execute();
}
}  // namespace

BandProbe::BandProbe() = default;

void BandProbe::load(std::span<const float> samples) {
  auto in = wide_.input();
  const std::size_t n = std::min<std::size_t>(samples.size(), kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) in[i] = i < n ? samples[i] : 0.0f;
  wide_.execute();
}

void BandProbe::cut(double hz, double halfWidth) {
  const auto spectrum = wide_.output();
  auto in = narrow_.input();
  std::fill(in.begin(), in.end(), std::complex<float>{});
  const int centre = int(std::lround(hz / binHz()));
  const int half = std::min(kCut / 2 - 1, int(halfWidth / binHz()));
  for (int j = -half; j <= half; ++j) {
    const int k = centre + j;
    if (k <= 0 || k >= kSamples / 2) continue;
    in[std::size_t((j + kCut) % kCut)] = spectrum[std::size_t(k)];
  }
  InverseInPlace(narrow_);
  const auto out = narrow_.output();
  const float scale = 1.0f / float(kCut);
  for (int i = 0; i < kCut; ++i) cut_[std::size_t(i)] = std::conj(out[std::size_t(i)]) * scale;
}

std::pair<double, float> BandProbe::line(int order, double maxHz) {
  auto in = narrow_.input();
  for (int i = 0; i < kCut; ++i) {
    std::complex<float> v = cut_[std::size_t(i)];
    std::complex<float> p = v;
    for (int k = 1; k < order; ++k) p *= v;
    // Normalised: a fading or rising signal still shows one clean line.
    in[std::size_t(i)] = p / (std::pow(std::abs(v), float(order - 1)) + 1e-30f);
  }
  narrow_.execute();
  const auto out = narrow_.output();
  double mean = 0;
  for (const auto& v : out) mean += std::norm(v);
  mean /= kCut;
  const double bin = double(kRate) / kCut;
  const int reach = std::min(kCut / 2 - 2, int(maxHz / bin));
  int best = 0;
  float bestPower = 0;
  for (int j = -reach; j <= reach; ++j) {
    const float p = std::norm(out[std::size_t((j + kCut) % kCut)]);
    if (p > bestPower) bestPower = p, best = j;
  }
  const auto at = [&](int j) { return std::abs(out[std::size_t((j + kCut) % kCut)]); };
  const float l = at(best - 1), c = at(best), r = at(best + 1);
  const float den = l - 2 * c + r;
  const double frac = den < 0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
  return {(best + frac) * bin, float(bestPower / (mean + 1e-30))};
}

float BandProbe::envelopeLine(double baud) {
  auto in = narrow_.input();
  double mean = 0;
  for (const auto& v : cut_) mean += std::norm(v);
  mean /= kCut;
  for (int i = 0; i < kCut; ++i) in[std::size_t(i)] = float(std::norm(cut_[std::size_t(i)]) - mean);
  narrow_.execute();
  const auto out = narrow_.output();
  const double bin = double(kRate) / kCut;
  // The line against the envelope's spectrum either side of it: noise's
  // envelope is smooth there, a symbol rate's is one sharp line.
  const int k0 = int(std::lround(baud / bin));
  double noise = 0;
  int counted = 0;
  for (int d = kLineGuard; d <= kLineReach; ++d) {
    noise += std::norm(out[std::size_t(k0 - d)]) + std::norm(out[std::size_t(k0 + d)]);
    counted += 2;
  }
  noise /= counted;
  float best = 0;
  for (int k = k0 - 2; k <= k0 + 2; ++k) best = std::max(best, std::norm(out[std::size_t(k)]));
  return float(best / (noise + 1e-30));
}

float BandProbe::carrierShare(double hz) const {
  // An unmodulated carrier puts nearly all its power into the few bins of
  // its line; a PSK signal spreads it over a symbol rate or more.
  const auto spectrum = wide_.output();
  const int centre = int(std::lround(hz / binHz()));
  const int reach = int(kCarrierReachHz / binHz());
  int top = centre;
  double total = 0;
  for (int k = centre - reach; k <= centre + reach; ++k) {
    if (k <= 0 || k >= kSamples / 2) continue;
    total += std::norm(spectrum[std::size_t(k)]);
    if (std::norm(spectrum[std::size_t(k)]) > std::norm(spectrum[std::size_t(top)])) top = k;
  }
  double line = 0;
  for (int k = top - 2; k <= top + 2; ++k)
    if (k > 0 && k < kSamples / 2) line += std::norm(spectrum[std::size_t(k)]);
  return float(line / (total + 1e-30));
}

std::optional<BandProbe::Finding> BandProbe::look(double hz) {
  Finding found;
  if (carrierShare(hz) > kCarrierShare) return std::nullopt;
  std::array<float, kRates.size()> scores{};
  for (const RateInfo& info : kRates) {
    cut(hz, kCutBauds * info.baud() + kCutSlackHz);
    const float score = envelopeLine(info.baud());
    scores[std::size_t(info.rate)] = score;
    if (score > found.lineScore) found.lineScore = score, found.rate = info.rate;
  }
  if (found.lineScore < kLineScore) return std::nullopt;
  // A line at twice a rate's is that rate's harmonic (IMD sidebands make
  // it strong) when the rate's own line is there too.
  for (bool lower = true; lower;) {
    lower = false;
    for (std::size_t r = 0; r < kRates.size(); ++r) {
      if (std::abs(2 * kRates[r].baud() - Info(found.rate).baud()) > 0.01) continue;
      if (scores[r] >= kLineScore) found.rate = kRates[r].rate, lower = true;
    }
  }
  const double baud = Info(found.rate).baud();
  cut(hz, kCutBauds * baud + kCutSlackHz);
  const auto [squareHz, square] = line(2, 2 * (0.5 * baud + kCutSlackHz));
  const auto [fourthHz, fourth] = line(4, 4 * (0.25 * baud + kCutSlackHz));
  found.squareScore = square;
  found.fourthScore = fourth;
  found.hz = hz + (square >= fourth ? squareHz / 2 : fourthHz / 4);
  return found;
}

}  // namespace dsp
