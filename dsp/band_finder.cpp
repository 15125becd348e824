#include "band_finder.h"

#include <algorithm>
#include <cmath>

#include "band_decoder.h"
#include "modes.h"

namespace dsp {

namespace {
constexpr int kLinesPerSecond = int(BandDecoder::kWaterfallLinesPerSecond);
// A peak must be seen in two searches running before it is looked at.
constexpr double kSamePeakHz = 6.0;
// A peak that showed no PSK signal is left alone for a while.
constexpr int kCooldownLines = 3 * kLinesPerSecond / 2;
// Products of third order stand at least 20 dB below both signals
// that make them.
constexpr float kImdBelow = 100.0f;
constexpr double kImdMatchHz = 8.0;
// A preamble's or idle's reversals show as two tones a symbol rate apart of
// about one level: the station lies between them.
constexpr float kPairLevel = 2.5f;
constexpr double kPairSpacing = 0.15;
// A stronger signal within this reach of the receivers' AFC would pull
// them off their station and lift their noise floor.
constexpr double kAfcReachHz = 45.0;

// The rate whose symbol rate two tones lie apart, if any.
bool ReversalSpacing(double spacing) {
  for (const RateInfo& info : kRates)
    if (std::abs(spacing - info.baud()) <= kPairSpacing * info.baud()) return true;
  return false;
}
}  // namespace

void BandFinder::take(std::span<const Peak> peaks) {
  peakCount_ = int(std::min(peaks.size(), peaks_.size()));
  std::copy_n(peaks.begin(), peakCount_, peaks_.begin());
  candidateCount_ = 0;
  std::array<bool, BandSearch::kMaxPeaks> paired{};
  for (int i = 0; i < peakCount_; ++i) {
    for (int j = i + 1; j < peakCount_ && !paired[std::size_t(i)]; ++j) {
      const Peak& a = peaks_[std::size_t(i)];
      const Peak& b = peaks_[std::size_t(j)];
      if (paired[std::size_t(j)] || a.overFloor > kPairLevel * b.overFloor) continue;
      if (!ReversalSpacing(std::abs(a.hz - b.hz))) continue;
      Peak mid = a;
      mid.hz = 0.5 * (a.hz + b.hz);
      mid.lowHz = std::min(a.lowHz, b.lowHz);
      mid.highHz = std::max(a.highHz, b.highHz);
      candidates_[std::size_t(candidateCount_++)] = mid;
      paired[std::size_t(i)] = paired[std::size_t(j)] = true;
    }
  }
  for (int i = 0; i < peakCount_; ++i)
    if (!paired[std::size_t(i)]) candidates_[std::size_t(candidateCount_++)] = peaks_[std::size_t(i)];
}

bool BandFinder::worthALook(const Peak& peak, long line) const {
  return !IsProduct(peak, candidates()) && !cooling(peak.hz, line) && seenBefore(peak.hz);
}

void BandFinder::remember() {
  lastPeakCount_ = 0;
  for (const Peak& peak : candidates()) lastPeaks_[std::size_t(lastPeakCount_++)] = peak.hz;
}

bool BandFinder::seenBefore(double hz) const {
  for (int i = 0; i < lastPeakCount_; ++i)
    if (std::abs(lastPeaks_[std::size_t(i)] - hz) < kSamePeakHz) return true;
  return false;
}

void BandFinder::coolDown(double hz, long line) {
  Cooldown* slot = &cooldowns_[0];
  for (Cooldown& c : cooldowns_)
    if (c.untilLine < slot->untilLine) slot = &c;
  *slot = {hz, line + kCooldownLines};
}

bool BandFinder::cooling(double hz, long line) const {
  for (const Cooldown& c : cooldowns_)
    if (c.untilLine > line && std::abs(c.hz - hz) < kSamePeakHz) return true;
  return false;
}

// A weak peak at 2 f1 - f2 of two far stronger ones (f2 may be f1's own
// other side) is their third-order product, not a station; so is one at
// 2 f1 + f2, or 3 f1, which an overdriven sound card adds.
bool BandFinder::IsProduct(const Peak& p, std::span<const Peak> peaks) {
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

bool BandFinder::strongerNear(const Peak& peak) const {
  for (int i = 0; i < peakCount_; ++i) {
    const Peak& other = peaks_[std::size_t(i)];
    if (other.overFloor > peak.overFloor && std::abs(other.hz - peak.hz) > 0.5 * (peak.highHz - peak.lowHz) &&
        std::abs(other.hz - peak.hz) < kAfcReachHz + 0.5 * (other.highHz - other.lowHz))
      return true;
  }
  return false;
}

}  // namespace dsp
