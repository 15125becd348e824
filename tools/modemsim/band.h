#pragma once
// The simulated band: a few stations at fixed audio frequencies sending
// canned texts in turns, a noise floor, and the spectrum the modem reports.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace modemsim {

inline constexpr int kBins = 512;
// A station is decoded while the carrier lies this close to it.
inline constexpr double kCaptureHz = 15.0;

struct Station {
  std::string call;
  double freqHz;
  int peak;             // magnitude byte at the top of its signal
  double charsPerSec;   // at speed 1
  std::string text;     // one over; sent again after a pause
  std::size_t pos = 0;  // next character of the over
  double untilNextMs = 0;
  bool onAir = true;
};

class Band {
 public:
  explicit Band(std::mt19937& rng);

  const std::vector<Station>& stations() const { return stations_; }

  // The station within kCaptureHz of the carrier, else nullptr.
  const Station* Near(double carrierHz) const;

  // Lets every station send for simMs more; returns what `listened` sent.
  std::string Advance(double simMs, const Station* listened);

  // One frame: bin b shows the frequency binFreq[b]. `ownCarrierHz` >= 0
  // adds the modem's own signal while it transmits.
  void Spectrum(const std::array<double, kBins>& binFreq, double binHz, bool averaged, double ownCarrierHz,
                std::array<std::uint8_t, kBins>& out);

 private:
  std::mt19937& rng_;
  std::vector<Station> stations_;
  std::array<double, kBins> averaged_{};
};

}  // namespace modemsim
