#pragma once
// What the board's protocol engine asks of the radio behind it: what was
// heard, the spectrum, the true carrier and level, the transmitter's appetite
// for text, and, typed, what each command does. modemsim's text-level band
// and softmodem's DSP modem both implement it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "modem_state.h"
#include "rates.h"

namespace board {

using SpectrumFrame = std::array<std::uint8_t, modem::kSpectrumBins>;

class Radio {
 public:
  virtual ~Radio() = default;

  // The state the engine starts with, before the first poll.
  virtual void Start(const ModemState& state) = 0;
  // Time passes (milliseconds of the radio's own pace).
  virtual void Advance(double ms) = 0;

  // Receive side, drained by the engine: decoded bytes and scope samples
  // since the last call are appended.
  virtual void TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) = 0;
  // The spectrum for the view in `state`; false when there is none to send.
  virtual bool Spectrum(const ModemState& state, SpectrumFrame& frame) = 0;
  virtual int SignalLevel() const = 0;   // 0..7
  virtual double CarrierHz() const = 0;  // the tracked carrier
  virtual bool Dcd(const ModemState& state) const = 0;
  // True while the transmitter sends, the closing postamble and CW
  // identification included.
  virtual bool OnAir(const ModemState& state) const = 0;

  // Transmit side: whether a transmit poll may fetch the next text byte now.
  virtual bool WantsText() const = 0;
  virtual void TakeText(std::uint8_t byte) = 0;

  // What a command does, on `state` already updated: the setting it set
  // (perhaps to what it was) to follow, and what it asks done at once.
  virtual void Follow(Setting setting, const ModemState& state) = 0;
  virtual void On(RadioEvent event, const ModemState& state) = 0;
  // A rate command brought coefficients for the rate's receive filter.
  // Returns extra words for the transcript.
  virtual std::string UploadFilter(const modem::PskRate& rate, std::span<const float> taps) = 0;
};

// Hands a command carried out on `state` to the radio: the setting first,
// then the filter its parameters bring, then the event. `params` are the
// bytes read after the code. Returns extra words for the transcript.
std::string Hand(Radio& radio, std::uint8_t code, const ModemState& state,
                 const std::vector<std::uint8_t>& params);

}  // namespace board
