#pragma once
// The PSK rates the multi-mode modem speaks, written once: the command that
// selects each, its symbol length, the narrow spectrum's scale and the
// coefficient file that follows the command.
#include <array>
#include <cstdint>

#include "commands.h"

namespace modem {

struct PskRate {
  int number;                   // as the consoles name it: 16, 21, 31, 42, 62, 124
  std::uint8_t command;         // selects it
  int symbolSamples;            // at 8000 samples a second
  double modeFactor;            // narrow view: 0.9765625 x factor Hz a bin; not number / 31
  const char* coefficientFile;  // the receive filter uploaded after the command
  const char* name;             // "PSK31"
  const char* consoleLabel;     // what the multi-mode console shows for it
};

inline constexpr int kRateSampleRate = 8000;

inline constexpr std::array<PskRate, 6> kPskRates{{
    {16, cmdModePsk16, 512, 0.5, "dez16.inc", "PSK16", "ZARN16"},
    {21, cmdModePsk21, 384, 1.43, "dez16.inc", "PSK21", "ZARN21"},
    {31, cmdModePsk31, 256, 1.0, "dez31.inc", "PSK31", "PSK31"},
    {42, cmdModePsk42, 192, 0.75, "dez31.inc", "PSK42", "ZARN42"},
    {62, cmdModePsk62, 128, 2.0, "dez62.inc", "PSK62", "ZARN62"},
    {124, cmdModePsk124, 64, 4.0, "dez124.inc", "PSK124", "ZARN124"},
}};

// The rate a command selects, or nullptr for other codes.
constexpr const PskRate* RateSelectedBy(std::uint8_t code) {
  for (const PskRate& rate : kPskRates) {
    if (rate.command == code) return &rate;
  }
  return nullptr;
}

// The rate of that number; a number no rate has is PSK31, the modem's default.
constexpr const PskRate& RateNumbered(int number) {
  for (const PskRate& rate : kPskRates) {
    if (rate.number == number) return rate;
  }
  return kPskRates[2];
}

// The coefficient file that follows a rate command, or nullptr for other codes.
constexpr const char* CoefficientFile(std::uint8_t code) {
  const PskRate* rate = RateSelectedBy(code);
  return rate ? rate->coefficientFile : nullptr;
}

static_assert(RateNumbered(31).command == cmdModePsk31 && RateNumbered(0).number == 31);

}  // namespace modem
