#pragma once
// What the modem is set to, how it reads the parameter bytes of a command,
// and what each command does to it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"

namespace board {

struct Firmware {
  std::uint8_t ident;
  bool levelAndRateParameters;  // cmdNfLevel and the rate commands carry data
  bool bandpassBit;             // status bit 5 is the bandpass, else reverse
  double wideHzPerBin;          // the consoles' own scales
  double narrowHzPerBin;

  static Firmware Multi() { return {modem::kIdentMultiMode, true, false, 7.8125, 0.9765625}; }
  static Firmware Single() { return {modem::kIdentSingleMode, false, true, 7.8, 1.0}; }
};

using modem::SpecView;

// The part of the state a command sets, which the radio then follows.
enum class Setting : std::uint8_t {
  None,
  Carrier,
  Mode,     // rate, BPSK or QPSK, the QPSK code, reverse
  Squelch,  // squelch and monitor
  Afc,
  Cwid,
  Call,
  TxLevel,
  Averaging,
  View,
  Bandpass,
};

// What a command asks the radio to do at once.
enum class RadioEvent : std::uint8_t { None, StartOver, EndOver, CwidNow, StoreAudio, ToggleAudio };

// "SetFreq" for cmdSetFreq, "Unknown" for codes neither console uses.
const char* CommandName(std::uint8_t code);
// What the radio follows after the command, and what it does.
Setting SettingOf(std::uint8_t code);
RadioEvent EventOf(std::uint8_t code);

// How the bytes after a command code are read.
struct ParameterPlan {
  enum Kind { None, Fixed, CallBlock, UntilQuiet };
  Kind kind = None;
  std::size_t count = 0;        // Fixed: bytes expected
  std::vector<float> expected;  // coefficients of the modem's own copy
  std::string note;             // why the bytes are read until quiet

  bool Complete(const std::vector<std::uint8_t>& got) const;
};

// The big-endian IEEE single values of a coefficient upload (a partial
// last value is dropped).
std::vector<float> CoefficientValues(const std::vector<std::uint8_t>& params);

// The plan for a command fetched by a command poll; coefficient counts come
// from the modem's own copy of the file in `dir`.
ParameterPlan PlanFor(const Firmware& firmware, std::uint8_t code, const std::filesystem::path& dir);

struct ModemState {
  static constexpr double kMaxCarrierHz = 4000;

  double carrierHz = 1200;
  bool transmitting = false;
  bool qpsk = false;
  int constraintLength = 5;  // the QPSK code chosen last: 5, 7, 8 or 9
  bool squelch = false;
  bool monitor = false;  // MONI: text passes the squelch
  bool afc = false;
  bool cwid = false;
  bool reverse = false;
  bool bandpass = false;
  bool averaging = false;
  SpecView view = SpecView::Wide;
  int rate = 31;
  int nfLevel = 15;
  std::string call;

  // Carries out a fetched command. Returns what the transcript says after
  // the command's name (empty when nothing).
  std::string Execute(std::uint8_t code, const std::vector<std::uint8_t>& params, const ParameterPlan& plan,
                      bool complete);
  // The three bytes of a status frame, with the signal level 0..7, the DCD
  // bit and the on-air bit as the radio reports them.
  std::array<std::uint8_t, 3> Status(const Firmware& firmware, int level, bool dcd, bool onAir) const;
  // Narrow-view scale of the chosen PSK rate.
  double ModeFactor() const;
  void SetCarrier(double hz);
};

}  // namespace board
