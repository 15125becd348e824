#include "drift_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "phase_math.h"

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;
// The fourth-power line of the symbols is looked for in steps this fine
// (hertz) at PSK31 and below.
constexpr double kFourthStep = 0.02;
// PSK31's symbol rate, at which the steps above were set.
constexpr double kReferenceRate = 31.25;
// The drift search's trial rates: steps of this many hertz a second, so
// many either side.
constexpr double kRateStep = 0.1;
constexpr int kRates = 12;
}  // namespace

void DriftSearch::configure(double baud) { baud_ = baud; }

void DriftSearch::reset() {
  fourth_.fill({});
  fourthPos_ = 0;
  fourthCount_ = 0;
  forget();
}

std::optional<DriftSearch::Move> DriftSearch::push(std::complex<float> y, const Context& at) {
  // The acquisition's line comes from a second of signal and may miss by
  // a third of a hertz: at QPSK's threshold the decision-directed loop then
  // slips for many seconds before it pulls in. The fourth power of the
  // symbols (before the phase loop) over up to 256 symbols shows the
  // carrier's offset to a few hundredths of a hertz.
  constexpr int kMinSymbols = 64;
  // Line power over the mean of the bins: noise alone tops this in about
  // one look in 150.
  constexpr double kThreshold = 10.0;
  constexpr double kSmallest = 0.05;  // hertz; the phase loop takes up less
  const std::complex<float> p = Power(y, true);
  fourth_[std::size_t(fourthPos_)] = p / (std::abs(p) + 1e-30f);
  fourthPos_ = (fourthPos_ + 1) % kFourthSize;
  // While a signal is held, from when the acquisition found one (the code
  // check may take seconds to open the squelch at threshold), and while the
  // energy says a station is there though the squelch has closed: the line
  // then brings a loop that lost it back.
  fourthCount_ = at.held ? fourthCount_ + 1 : 0;
  // No station: a drift found on the last one no longer applies.
  if (fourthCount_ == 0) forget();
  if (fourthCount_ < kMinSymbols || fourthCount_ % kFourthEvery != 0) return std::nullopt;
  const int n = int(std::min<long>(fourthCount_, kFourthSize));
  const double baud = baud_;
  // The window is 256 symbols, so its line is the wider in hertz the
  // faster the rate: the steps, and the reach with them, scale with it. At
  // PSK124 the search then spans 6 Hz either side, which a station found
  // a hertz off and drifting 1 Hz/s stays within; 1.5 Hz did not.
  const double scale = std::max(1.0, baud / kReferenceRate);
  const double fourthStep = kFourthStep * scale;
  double best = 0;
  int bestK = 0;
  const double total = scanLine(n, fourthStep, best, bestK);
  const double mean = total / double(fourthPower_.size());
  if (best < kThreshold * mean || std::abs(bestK) == kFourthBins) {
    return findDrift(n, at);
  }
  // At threshold a noise bin now and then outgrows the station's own line
  // for a moment: away from the carrier, a line must clearly beat the one
  // on it.
  constexpr int kNear = 2;
  constexpr double kBeat = 3.0;
  double here = 0;
  for (int b = -kNear; b <= kNear; ++b) here = std::max(here, fourthPower_[std::size_t(kFourthBins + b)]);
  if (std::abs(bestK) > kNear && best < kBeat * here) return std::nullopt;
  const double delta = PeakOffset(fourthPower_[std::size_t(bestK + kFourthBins - 1)], best,
                                  fourthPower_[std::size_t(bestK + kFourthBins + 1)]);
  const double offset = (bestK + delta) * fourthStep;
  if (std::abs(offset) < kSmallest * scale) return std::nullopt;
  // Over the first seconds the line is still weak: enough to correct what
  // the acquisition missed by, not to move further on it.
  constexpr double kEarlyReach = 0.5;  // hertz
  if (n < kFourthSize / 2 && std::abs(offset) > kEarlyReach * scale) return std::nullopt;
  return move(offset, 0);
}

double DriftSearch::scanLine(int n, double fourthStep, double& best, int& bestK) {
  const double baud = baud_;
  // All bins at once, sample by sample: the inner loop runs across the
  // bins and vectorises.
  constexpr int kBins = 2 * kFourthBins + 1;
  std::array<float, kBins> stepRe, stepIm, rotRe, rotIm, accRe{}, accIm{};
  for (int b = 0; b < kBins; ++b) {
    const double w = -2 * kPi * 4 * (b - kFourthBins) * fourthStep / baud;
    stepRe[std::size_t(b)] = float(std::cos(w));
    stepIm[std::size_t(b)] = float(std::sin(w));
    rotRe[std::size_t(b)] = 1;
    rotIm[std::size_t(b)] = 0;
  }
  for (int i = 0; i < n; ++i) {
    const std::complex<float> x = fourth_[std::size_t((fourthPos_ - n + i + kFourthSize) % kFourthSize)];
    for (std::size_t b = 0; b < std::size_t(kBins); ++b) {
      accRe[b] += rotRe[b] * x.real() - rotIm[b] * x.imag();
      accIm[b] += rotRe[b] * x.imag() + rotIm[b] * x.real();
      const float re = rotRe[b] * stepRe[b] - rotIm[b] * stepIm[b];
      rotIm[b] = rotRe[b] * stepIm[b] + rotIm[b] * stepRe[b];
      rotRe[b] = re;
    }
  }
  double total = 0;
  for (int b = 0; b < kBins; ++b) {
    const double power = double(accRe[std::size_t(b)]) * accRe[std::size_t(b)] +
                         double(accIm[std::size_t(b)]) * accIm[std::size_t(b)];
    fourthPower_[std::size_t(b)] = power;
    total += power;
    if (power > best) best = power, bestK = b - kFourthBins;
  }
  return total;
}

void DriftSearch::forget() {
  drift_ = 0;
  driftLooks_.fill({});
}

DriftSearch::Move DriftSearch::move(double offsetHz, double hzPerSecond) {
  const double baud = baud_;
  drift_ += hzPerSecond / baud;
  // What the window holds, seen from the new frequency and drift.
  for (int age = 1; age <= kFourthSize; ++age) {
    auto& v = fourth_[std::size_t((fourthPos_ - age + kFourthSize) % kFourthSize)];
    const double t = (age - 1) / baud;
    v *= std::polar(1.0f, float(2 * kPi * 4 * (offsetHz * t - 0.5 * hzPerSecond * t * t)));
  }
  return {offsetHz, hzPerSecond};
}

const DriftSearch::DriftLine* DriftSearch::latestLook(double now, double age, double memory) const {
  // The latest line seen at least `age` seconds ago, and not more than
  // `memory` seconds ago.
  for (int i = 1; i <= kDriftLooks; ++i) {
    const DriftLine& look = driftLooks_[std::size_t((driftLook_ - i + kDriftLooks) % kDriftLooks)];
    if (!look.found) continue;
    if (now - look.seconds > memory) return nullptr;
    if (now - look.seconds >= age) return &look;
  }
  return nullptr;
}

void DriftSearch::searchRates(int m, double& best, int& bestK, int& bestRate) {
  const double baud = baud_;
  auto in = driftFft_.input();
  const auto out = driftFft_.output();
  const int edge = kDriftSize / 2 - kDriftSize / 16;
  // Each trial rate's chirp is the last one's turned by one step's.
  for (int i = 0; i < m; ++i) {
    const double t = double(i - (m - 1)) / baud;  // seconds before now
    const double step = -2 * kPi * 2 * kRateStep * t * t;
    driftStep_[std::size_t(i)] = std::polar(1.0f, float(step));
    driftChirped_[std::size_t(i)] = fourth_[std::size_t((fourthPos_ - m + i + kFourthSize) % kFourthSize)] *
                                    std::polar(1.0f, float(-kRates * step));
  }
  std::fill(in.begin() + m, in.end(), std::complex<float>{});
  for (int r = -kRates; r <= kRates; ++r) {
    for (std::size_t i = 0; i < std::size_t(m); ++i) {
      in[i] = driftChirped_[i];
      driftChirped_[i] *= driftStep_[i];
    }
    driftFft_.execute();
    for (int k = -edge; k <= edge; ++k) {
      const double power = std::norm(out[std::size_t((k + kDriftSize) % kDriftSize)]);
      if (power > best) best = power, bestK = k, bestRate = r;
    }
  }
}

void DriftSearch::record(const DriftLine& look) {
  driftLooks_[std::size_t(driftLook_)] = look;
  driftLook_ = (driftLook_ + 1) % kDriftLooks;
}

std::optional<DriftSearch::Move> DriftSearch::confirm(const Context& at, int m, int bestK, int bestRate,
                                                      double memory) {
  const double baud = baud_;
  const double now = at.seconds;
  const double binHz = baud / kDriftSize / 4;  // in carrier offset
  const auto latest = [&](double age) { return latestLook(now, age, memory); };
  // Where the station is and how it drifts, not how it does from the
  // carrier, which moves between looks.
  const double mixer = at.mixerHz, relative = bestRate * kRateStep;
  DriftLine line{mixer + bestK * binHz, relative + drift_ * baud, now, true};
  const auto expected = [&](const DriftLine& last) {
    return last.atHz + 0.5 * (last.hzPerSecond + line.hzPerSecond) * (now - last.seconds);
  };
  // The fourth power folds offsets a quarter of the symbol rate apart: a
  // station drifting past an eighth of it is where the latest line's drift
  // says, not where it folds to. Without an earlier line, it drifted away
  // from where the loop held it: it is on the side it drifts to, unless
  // just behind the loop.
  const double fold = baud / 4;
  if (const DriftLine* last = latest(0)) {
    line.atHz += std::round((expected(*last) - line.atHz) / fold) * fold;
  } else if (const double off = line.atHz - mixer; off * relative < 0 && std::abs(off) > fold / 4) {
    line.atHz += std::copysign(fold, relative);
  }
  record(line);
  // Confirmed by a line in an earlier window: one that overlaps this one
  // passes some of the same noise. Half may overlap where the station
  // stands well over the floor; near threshold, two halves that share a
  // noise peak now and then agree on a drift that is not there.
  constexpr double kRateSpread = 0.25;  // hertz a second
  const DriftLine* last = latest((at.clear ? 0.5 : 1.0) * m / baud);
  if (bestRate == 0 || !last || std::abs(line.hzPerSecond - last->hzPerSecond) > kRateSpread ||
      std::abs(line.atHz - expected(*last)) > std::max(4 * binHz, kRateSpread * (now - last->seconds)))
    return std::nullopt;
  driftLooks_.fill({});  // they saw the station from before the move
  return move(line.atHz - mixer, relative);
}

std::optional<DriftSearch::Move> DriftSearch::findDrift(int n, const Context& at) {
  // A station that drifts away from a loop that lost it (or never caught
  // it) smears its line over the window: 1 Hz/s is 8 Hz of the fourth
  // power's turn over two seconds. Over the last two seconds, the line is
  // looked for as it would turn at trial drift rates up to 1.2 Hz/s. Where
  // two looks agree, the carrier moves onto the station and from then on
  // drifts with it ahead of the loop, which follows what is left.
  constexpr double kSeconds = 2.0;
  // Line power over the mean bin's: noise alone tops it in a look now and
  // then, in two that agree hardly ever.
  constexpr double kThreshold = 14.0;
  // Not on a fading path, whose phase wanders like a drift.
  if (at.fading) {
    forget();
    return std::nullopt;
  }
  const double baud = baud_;
  const double now = at.seconds;
  const int m = std::min(n, int(std::lround(kSeconds * baud)));
  // The latest line seen at least `age` seconds ago, and not more than
  // two windows or the fourth power's whole ring ago.
  const double memory = std::max(2 * kSeconds, kFourthSize / baud);
  const auto latest = [&](double age) { return latestLook(now, age, memory); };
  // Twice a second at most until a line turns up: at PSK124 the search
  // would otherwise cost several per cent of the receiver's time.
  const int every = std::max(1, int(std::lround(0.5 * baud / kFourthEvery)));
  if (!latest(0) && ++driftSkips_ < every) return std::nullopt;
  driftSkips_ = 0;

  double best = 0;
  int bestK = 0, bestRate = 0;
  searchRates(m, best, bestK, bestRate);
  if (best < kThreshold * m) {
    record({});
    return std::nullopt;
  }
  return confirm(at, m, bestK, bestRate, memory);
}

}  // namespace dsp
