#pragma once
// The modes the modem speaks: sample rate, the six PSK rates (from the
// protocol's table of rates, in its order) and the whole mode of one
// transmitter or receiver.
#include <array>
#include <cstddef>
#include <cstdint>

#include "rates.h"

namespace dsp {

inline constexpr int kSampleRate = modem::kRateSampleRate;

// In the order of modem::kPskRates.
enum class Rate : std::uint8_t { Psk16, Psk21, Psk31, Psk42, Psk62, Psk124 };

struct RateInfo {
  Rate rate;
  int symbolSamples;  // at kSampleRate
  double modeFactor;  // the consoles' narrow-view scale: 0.9765625 x factor Hz a bin
  const char* name;
  double baud() const { return double(kSampleRate) / symbolSamples; }
};

inline constexpr std::array<RateInfo, modem::kPskRates.size()> kRates = [] {
  std::array<RateInfo, modem::kPskRates.size()> rates{};
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const modem::PskRate& r = modem::kPskRates[i];
    rates[i] = {static_cast<Rate>(i), r.symbolSamples, r.modeFactor, r.name};
  }
  return rates;
}();
static_assert(kRates.size() == std::size_t(Rate::Psk124) + 1 &&
              kRates[std::size_t(Rate::Psk31)].symbolSamples == 256);

constexpr const RateInfo& Info(Rate r) { return kRates[static_cast<std::size_t>(r)]; }

// The rate of a row of modem::kPskRates.
constexpr Rate RateOf(const modem::PskRate& r) { return static_cast<Rate>(&r - modem::kPskRates.data()); }

enum class Modulation : std::uint8_t { Bpsk, Qpsk };

// The whole mode of one transmitter or receiver.
struct Mode {
  Rate rate = Rate::Psk31;
  Modulation modulation = Modulation::Bpsk;
  int constraintLength = 5;  // QPSK code: 5 (the field's standard), 7, 8 or 9
  bool reverse = false;      // QPSK phase sense inverted (lower sideband)
};

}  // namespace dsp
