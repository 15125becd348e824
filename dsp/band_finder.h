#pragma once
// Which of the band search's peaks are worth a close look: a preamble's two
// tones joined into one station, a neighbour's third-order products and
// peaks that showed no PSK signal lately left out, and only peaks seen in
// two searches running.
//
//   finder.take(search.find(), line);
//   for (const auto& peak : finder.candidates())
//     if (finder.worthALook(peak, line)) ...
//   finder.remember();
#include <array>
#include <span>

#include "band_search.h"

namespace dsp {

class BandFinder {
 public:
  using Peak = BandSearch::Peak;

  // The peaks of one search, strongest first.
  void take(std::span<const Peak> peaks);
  std::span<const Peak> candidates() const {
    return std::span(candidates_).first(std::size_t(candidateCount_));
  }
  // Not a product, not cooling down, and seen in the search before.
  bool worthALook(const Peak& peak, long line) const;
  // The candidates of this search become the last search's.
  void remember();

  // Nothing is looked for near hz for a while.
  void coolDown(double hz, long line);
  // A stronger signal lies within the AFC's reach of this peak.
  bool strongerNear(const Peak& peak) const;

 private:
  static bool IsProduct(const Peak& p, std::span<const Peak> peaks);
  bool cooling(double hz, long line) const;
  bool seenBefore(double hz) const;

  static constexpr int kMaxCooldowns = 64;
  std::array<Peak, BandSearch::kMaxPeaks> peaks_{};
  int peakCount_ = 0;
  std::array<Peak, BandSearch::kMaxPeaks> candidates_{};
  int candidateCount_ = 0;
  std::array<double, BandSearch::kMaxPeaks> lastPeaks_{};
  int lastPeakCount_ = 0;
  struct Cooldown {
    double hz = 0;
    long untilLine = 0;
  };
  std::array<Cooldown, kMaxCooldowns> cooldowns_{};
};

}  // namespace dsp
