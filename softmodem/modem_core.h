#pragma once
// The PSK modem of dsp/ as one object: receiver, transmitter, spectrum and
// bandpass on 8000 Hz samples, with no knowledge of the protocol.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "band_decoder.h"
#include "modes.h"
#include "spectrum.h"

namespace softmodem {

class ModemCore {
 public:
  // singleMode: the single-mode firmware's spectrum scales.
  explicit ModemCore(bool singleMode = false, double spectrumFramesPerSecond = 8);
  ~ModemCore();
  ModemCore(const ModemCore&) = delete;
  ModemCore& operator=(const ModemCore&) = delete;

  // Receive side.
  void setMode(const dsp::Mode& mode);  // restarts acquisition only when it changes
  void tune(double hz);
  void setAfc(bool on);
  void setSquelch(bool on);
  void setMonitor(bool on);
  bool setCoefficients(dsp::Rate rate, std::span<const float> taps);
  void setBandpass(bool on);
  // Listens, unless `deaf` (the transmitter is keyed); the spectrum always looks.
  void receive(std::span<const float> samples, bool deaf);
  // Decoded bytes and scope samples since the last call, appended.
  void takeHeard(std::string& text, std::vector<std::uint8_t>& scope);
  double carrier() const;
  dsp::Mode mode() const;
  int level() const;
  bool dcd() const;

  // The whole band decoded beside the main receiver, its events to `sink`
  // (null: no band decoder); decoding off leaves only the waterfall.
  void setBand(dsp::BandSink* sink, bool decoding);

  // Spectrum frames as the console reads them; takeSpectrum is true when a
  // new frame has come since the last.
  void setAveraging(bool on);
  void setSpectrumView(dsp::Spectrum::View view, double modeFactor);
  bool takeSpectrum(std::array<std::uint8_t, dsp::Spectrum::kBins>& frame);

  // Transmit side.
  void setLevel(int level);
  void setCall(std::string_view call);
  void setCwid(bool on);
  void startOver();
  void endOver();
  void sendCwidNow();
  void abort();
  bool wantsText() const;
  void pushText(std::uint8_t byte);
  bool transmitting() const;
  std::size_t fill(std::span<float> out);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace softmodem
