#include "symbol_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

void SymbolDetector::configure(int phases, float isi, int delay) {
  phases_ = phases == 4 ? 4 : 2;
  isi_ = isi;
  delay_ = std::max(1, delay);
  // Exact points: quarter turns of the unit circle.
  constexpr std::array<std::complex<float>, 4> kQuarters{std::complex<float>{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int s = 0; s < phases_; ++s) points_[std::size_t(s)] = kQuarters[std::size_t(s * 4 / phases_)];
  gamma_.assign(std::size_t(delay_ + 1), Branches{});
  alpha_.assign(std::size_t(delay_ + 2), States{});
  reset();
}

void SymbolDetector::reset() {
  count_ = 0;
  for (auto& a : alpha_) a.fill(0.0f);
}

bool SymbolDetector::push(std::complex<float> y, float amplitude, float noiseVariance,
                          std::array<float, 4>& shiftScores) {
  const int m = phases_;
  const float scale = 2.0f * amplitude / std::max(noiseVariance, 1e-12f);
  const std::size_t gSize = gamma_.size(), aSize = alpha_.size();
  Branches& g = gamma_[std::size_t(count_ % long(gSize))];
  for (int to = 0; to < m; ++to) {
    const float match = (std::conj(points_[to]) * y).real();
    for (int from = 0; from < m; ++from) {
      const float neighbour = (std::conj(points_[to]) * points_[from]).real();
      g[std::size_t(from * m + to)] = scale * (match - amplitude * isi_ * neighbour);
    }
  }
  const States& prev = alpha_[std::size_t((count_ + long(aSize) - 1) % long(aSize))];
  States& now = alpha_[std::size_t(count_ % long(aSize))];
  float best = -std::numeric_limits<float>::infinity();
  for (int to = 0; to < m; ++to) {
    float a = -std::numeric_limits<float>::infinity();
    for (int from = 0; from < m; ++from) a = std::max(a, prev[from] + g[std::size_t(from * m + to)]);
    now[to] = a;
    best = std::max(best, a);
  }
  for (int s = 0; s < m; ++s) now[s] -= best;
  ++count_;
  if (count_ <= delay_) return false;

  // Backward over the window, newest first, down to the symbol being scored.
  States beta{};
  const long newest = count_ - 1, target = count_ - 1 - delay_;
  for (long j = newest; j > target; --j) {
    const Branches& gj = gamma_[std::size_t(j % long(gSize))];
    States b;
    for (int from = 0; from < m; ++from) {
      float v = -std::numeric_limits<float>::infinity();
      for (int to = 0; to < m; ++to) v = std::max(v, gj[std::size_t(from * m + to)] + beta[to]);
      b[from] = v;
    }
    const float top = *std::max_element(b.begin(), b.begin() + m);
    for (int s = 0; s < m; ++s) beta[s] = b[s] - top;
  }
  const Branches& gt = gamma_[std::size_t(target % long(gSize))];
  const States& before = alpha_[std::size_t((target + long(aSize) - 1) % long(aSize))];
  shiftScores.fill(-std::numeric_limits<float>::infinity());
  for (int from = 0; from < m; ++from)
    for (int to = 0; to < m; ++to) {
      const int shift = (to - from + m) % m;
      const float v = before[from] + gt[std::size_t(from * m + to)] + beta[to];
      shiftScores[shift] = std::max(shiftScores[shift], v);
    }
  return true;
}

}  // namespace dsp
