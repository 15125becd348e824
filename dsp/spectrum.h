#pragma once
// The spectrum frames the consoles draw: 512 level bytes, either wide
// (0..4 kHz) or narrow (around the carrier).
//
//   dsp::Spectrum spectrum;             // wide view, multi-mode scale, 8 frames a second
//   spectrum.setView(dsp::Spectrum::View::Narrow);
//   spectrum.setCarrier(rx.carrier());  // the narrow view follows the carrier
//   spectrum.process(samples, sink);    // sink.onSpectrum(frame) now and then
//
// Wide: the console draws byte b at x = (b + 256) mod 512 and reads x as
// x * 7.8125 Hz (multi-mode) or x * 7.8 Hz (single-mode), so byte b holds
// the level at that frequency. Narrow: byte b lies (b < 256 ? b : b - 512)
// bins from the carrier, a bin being 0.9765625 x the rate's factor hertz
// (multi-mode) or 1 Hz (single-mode).
//
// Level: 10 log10 of the power in dB, with a full-scale sine (amplitude
// 1.0) at 120, so a tone at -30 dBFS reads 90 and a typical noise floor
// sits some 40..60; clamped to 0..255. Hann window; averaging is
// exponential over the power.
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "commands.h"
#include "fft.h"
#include "nco.h"

namespace dsp {

class SpectrumSink {
 public:
  virtual ~SpectrumSink() = default;
  virtual void onSpectrum(std::span<const std::uint8_t> frame) = 0;  // 512 bytes
};

class Spectrum {
 public:
  static constexpr int kBins = 512;
  // The view the spectrum commands choose.
  using View = modem::SpecView;
  enum class Scale : std::uint8_t { MultiMode, SingleMode };

  Spectrum();
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  void setView(View view);
  View view() const { return view_; }
  void setScale(Scale scale);
  // The rate's narrow-view factor (modes.h), multi-mode scale only.
  void setModeFactor(double factor);
  void setCarrier(double hz) { nco_.setFrequency(hz, kRate); }
  void setAveraging(bool on);
  bool averaging() const { return averaging_; }
  void setFramesPerSecond(double rate);

  void process(std::span<const float> samples, SpectrumSink& sink);

  // The level byte of a power (mean square, a sine of amplitude a has a*a/2).
  static std::uint8_t LevelOf(double power);
  // Width of a narrow-view bin in hertz.
  double narrowBinHz() const;

 private:
  static constexpr double kRate = 8000.0;
  void rebuildNarrow();
  void emitWide(SpectrumSink& sink);
  void emitNarrow(SpectrumSink& sink);
  void publish(SpectrumSink& sink);

  View view_ = View::Wide;
  Scale scale_ = Scale::MultiMode;
  double modeFactor_ = 1.0;
  bool averaging_ = false, averageReset_ = true;
  int frameSamples_ = 1000, untilFrame_ = 1000;

  std::array<float, 2 * kBins> wideRing_{};  // the last 1024 samples
  int widePos_ = 0;
  Fft wideFft_{2 * kBins};
  std::array<float, 2 * kBins> wideWindow_{};

  Nco nco_;
  void* resampler_ = nullptr;  // msresamp_crcf
  std::array<std::complex<float>, kBins> narrowRing_{};
  int narrowPos_ = 0;
  Fft narrowFft_{kBins};
  std::array<float, kBins> narrowWindow_{};

  std::array<double, kBins> power_{}, average_{};
  std::array<std::uint8_t, kBins> frame_{};
};

}  // namespace dsp
