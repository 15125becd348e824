#pragma once
// Where in the passband something stands out of the noise: the band's
// power spectrum averaged over about a second, its noise floor, and the
// peaks above it, each with its extent and level. What a peak is (a PSK
// signal, a carrier, a neighbour's IMD) is for others to tell.
//
//   dsp::BandSearch search(firstBin, bins, binHz);
//   search.addLine(power);          // every waterfall line
//   for (const auto& peak : search.find()) ...
#include <array>
#include <span>
#include <vector>

namespace dsp {

class BandSearch {
 public:
  struct Peak {
    double hz = 0;  // power-weighted centre
    double lowHz = 0, highHz = 0;
    float overFloor = 0;  // smoothed peak power over the floor (ratio)
    float snrDb = 0;      // its power over the noise in 3000 Hz
  };
  static constexpr int kMaxPeaks = 64;

  // Bins of the window's power spectrum (Hann, sine of amplitude a at a*a/2).
  BandSearch(int firstBin, int bins, double binHz);

  void addLine(std::span<const float> power);
  // The peaks in the average now, strongest first.
  std::span<const Peak> find();
  double binHz() const { return binHz_; }

 private:
  double hzOf(double bin) const { return (firstBin_ + bin) * binHz_; }
  void findFloor();
  void addPeak(int from, int to);

  int firstBin_, bins_;
  double binHz_;
  long lines_ = 0;
  std::vector<float> average_, smooth_, floor_, scratch_;
  std::vector<float> segmentFloor_;
  std::vector<double> prefix_;
  std::array<Peak, kMaxPeaks> peaks_{};
  int peakCount_ = 0;
};

}  // namespace dsp
