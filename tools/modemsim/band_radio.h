#pragma once
// modemsim's radio: the text-level band. Tuned within reach of a station it
// "decodes" that station's text, garbled when off frequency or in the wrong
// mode; otherwise noise characters now and then.
#include <random>
#include <string>
#include <vector>

#include "band.h"
#include "radio.h"
#include "transcript.h"

namespace modemsim {

class BandRadio final : public board::Radio {
 public:
  BandRadio(std::uint32_t seed, board::Firmware firmware, board::Transcript& transcript);

  void Start(const board::ModemState& state) override;
  void Advance(double ms) override;
  void TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) override;
  bool Spectrum(const board::ModemState& state, board::SpectrumFrame& frame) override;
  int SignalLevel() const override;
  double CarrierHz() const override { return state_.carrierHz; }
  bool Dcd(const board::ModemState& state) const override { return state.squelch; }
  bool OnAir(const board::ModemState& state) const override { return state.transmitting; }
  bool WantsText() const override { return sinceText_ >= kTxCharMs; }
  void TakeText(std::uint8_t) override { sinceText_ = 0; }
  // The band reads everything it needs from its copy of the state.
  void Follow(board::Setting, const board::ModemState& state) override { state_ = state; }
  void On(board::RadioEvent, const board::ModemState& state) override { state_ = state; }
  std::string UploadFilter(const modem::PskRate&, std::span<const float>) override { return {}; }

 private:
  static constexpr double kTxCharMs = 240;  // a PSK31 character

  char NoiseChar();
  void Hear(double ms, const Station* station);
  int ScopeSample(const Station* station);

  std::mt19937 rng_;
  board::Firmware firmware_;
  board::Transcript& transcript_;
  Band band_;
  board::ModemState state_;  // the radio's copy, its carrier moved by AFC
  std::string text_;
  std::vector<std::uint8_t> scope_;
  double now_ = 0;
  double nextScope_ = 0;
  double nextAfc_ = 0;
  double sinceText_ = kTxCharMs;
  const Station* tuned_ = nullptr;
  bool tunedLogged_ = false;
};

}  // namespace modemsim
