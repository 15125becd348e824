#include "band_search.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {
// The average's time constant in lines (16 lines a second).
constexpr float kAverageLines = 12;
// Smoothing across bins: a PSK signal spreads over many of them, noise
// peaks over few.
constexpr int kSmoothHalf = 4;
// The floor is a low quantile of the average in segments of this many
// bins, taken as the lowest of the neighbouring segments so that a wide
// signal filling a segment does not lift it.
constexpr int kSegmentBins = 64;
constexpr int kSegmentReach = 2;
constexpr float kFloorQuantile = 0.25f;
// The averaged noise's quantile lies this far below its mean.
constexpr float kQuantileToMean = 1.45f;
// A peak stands this far over the mean noise once smoothed: some five
// standard deviations of the smoothed noise.
constexpr float kPeakOverFloor = 2.0f;
// A dip this deep between two maxima splits them into two peaks.
constexpr float kSplitDip = 0.35f;
// The Hann window's noise bandwidth in bins.
constexpr double kNoiseBins = 1.5;
}  // namespace

BandSearch::BandSearch(int firstBin, int bins, double binHz)
    : firstBin_(firstBin),
      bins_(bins),
      binHz_(binHz),
      average_(std::size_t(bins), 0.0f),
      smooth_(std::size_t(bins), 0.0f),
      floor_(std::size_t(bins), 0.0f),
      scratch_(std::size_t(kSegmentBins)),
      segmentFloor_(std::size_t((bins + kSegmentBins - 1) / kSegmentBins)),
      prefix_(std::size_t(bins + 1), 0.0) {}

void BandSearch::addLine(std::span<const float> power) {
  ++lines_;
  const float a = lines_ == 1 ? 1.0f : std::max(1.0f / float(lines_), 1.0f / kAverageLines);
  for (int b = 0; b < bins_; ++b)
    average_[std::size_t(b)] += a * (power[std::size_t(b)] - average_[std::size_t(b)]);
}

void BandSearch::findFloor() {
  const int segments = int(segmentFloor_.size());
  for (int s = 0; s < segments; ++s) {
    const int from = s * kSegmentBins, to = std::min(bins_, from + kSegmentBins);
    const auto first = average_.begin() + from, last = average_.begin() + to;
    std::copy(first, last, scratch_.begin());
    const auto end = scratch_.begin() + (to - from);
    const auto nth = scratch_.begin() + std::ptrdiff_t(float(to - from) * kFloorQuantile);
    std::nth_element(scratch_.begin(), nth, end);
    segmentFloor_[std::size_t(s)] = *nth * kQuantileToMean;
  }
  for (int b = 0; b < bins_; ++b) {
    const int s = b / kSegmentBins;
    float low = segmentFloor_[std::size_t(s)];
    for (int t = std::max(0, s - kSegmentReach); t <= std::min(segments - 1, s + kSegmentReach); ++t)
      low = std::min(low, segmentFloor_[std::size_t(t)]);
    floor_[std::size_t(b)] = std::max(low, 1e-30f);
  }
}

std::span<const BandSearch::Peak> BandSearch::find() {
  peakCount_ = 0;
  if (lines_ < 4) return {};
  findFloor();
  for (int b = 0; b < bins_; ++b)
    prefix_[std::size_t(b + 1)] = prefix_[std::size_t(b)] + average_[std::size_t(b)];
  for (int b = 0; b < bins_; ++b) {
    const int lo = std::max(0, b - kSmoothHalf), hi = std::min(bins_, b + kSmoothHalf + 1);
    smooth_[std::size_t(b)] = float((prefix_[std::size_t(hi)] - prefix_[std::size_t(lo)]) / (hi - lo));
  }
  // Runs over the threshold, split at deep dips between maxima.
  int b = 0;
  while (b < bins_) {
    if (smooth_[std::size_t(b)] < kPeakOverFloor * floor_[std::size_t(b)]) {
      ++b;
      continue;
    }
    int end = b;
    while (end < bins_ && smooth_[std::size_t(end)] >= kPeakOverFloor * floor_[std::size_t(end)]) ++end;
    int from = b, top = b, dip = b;
    for (int k = b; k < end; ++k) {
      const float v = smooth_[std::size_t(k)];
      if (v > smooth_[std::size_t(top)]) top = k, dip = k;
      if (v < smooth_[std::size_t(dip)]) dip = k;
      // A maximum after a deep dip: what lay before the dip is a peak of its own.
      if (dip > top && v > smooth_[std::size_t(dip)] / kSplitDip &&
          smooth_[std::size_t(dip)] < kSplitDip * smooth_[std::size_t(top)]) {
        addPeak(from, dip);
        from = dip, top = k, dip = k;
      }
    }
    addPeak(from, end);
    b = end;
  }
  std::sort(peaks_.begin(), peaks_.begin() + peakCount_,
            [](const Peak& x, const Peak& y) { return x.overFloor > y.overFloor; });
  return std::span(peaks_).first(std::size_t(peakCount_));
}

void BandSearch::addPeak(int from, int to) {
  if (peakCount_ == kMaxPeaks || to <= from) return;
  double weight = 0, moment = 0;
  float best = 0;
  for (int k = from; k < to; ++k) {
    const double over = std::max(0.0f, average_[std::size_t(k)] - floor_[std::size_t(k)]);
    weight += over;
    moment += over * k;
    best = std::max(best, smooth_[std::size_t(k)] / floor_[std::size_t(k)]);
  }
  if (weight <= 0) return;
  Peak& p = peaks_[std::size_t(peakCount_++)];
  p.hz = hzOf(moment / weight);
  p.lowHz = hzOf(from);
  p.highHz = hzOf(to - 1);
  p.overFloor = best;
  // Noise in 3000 Hz: the floor is the mean noise of a bin, kNoiseBins wide.
  const double noise = floor_[std::size_t((from + to) / 2)] * 3000.0 / (binHz_ * kNoiseBins);
  p.snrDb = float(10.0 * std::log10(weight / kNoiseBins / noise + 1e-30));
}

}  // namespace dsp
