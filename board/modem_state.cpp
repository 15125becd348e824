#include "modem_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "rates.h"
#include "text_file.h"

namespace board {

using namespace modem;

namespace {

std::string HexList(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", b);
    out += hex;
  }
  return out;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Printable(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string Timeout(std::size_t got, std::size_t wanted) {
  return " (timeout after " + std::to_string(got) + " of " + std::to_string(wanted) + " bytes)";
}

std::string Coefficients(const std::vector<std::uint8_t>& params, const ParameterPlan& plan, bool complete) {
  const std::vector<float> values = CoefficientValues(params);
  std::string out = "coefficients=" + std::to_string(values.size());
  if (!values.empty()) out += " first=" + Number(values.front()) + " last=" + Number(values.back());
  if (params.size() % 4 != 0) out += " bytes=" + std::to_string(params.size());
  if (plan.kind == ParameterPlan::Fixed) {
    for (std::size_t i = 0; i < values.size() && i < plan.expected.size(); ++i) {
      if (std::bit_cast<std::uint32_t>(values[i]) != std::bit_cast<std::uint32_t>(plan.expected[i])) {
        out += " differs-from-copy at=" + std::to_string(i);
        break;
      }
    }
    if (!complete) out += Timeout(params.size(), plan.count);
  } else if (plan.kind == ParameterPlan::UntilQuiet) {
    out += " (read until quiet: " + plan.note + ")";
  }
  return out;
}

}  // namespace

std::vector<float> CoefficientValues(const std::vector<std::uint8_t>& params) {
  std::vector<float> values;
  for (std::size_t i = 0; i + 4 <= params.size(); i += 4) {
    const std::uint32_t bits = (std::uint32_t{params[i]} << 24) | (std::uint32_t{params[i + 1]} << 16) |
                               (std::uint32_t{params[i + 2]} << 8) | params[i + 3];
    values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

namespace {

struct CommandInfo {
  std::uint8_t code;
  const char* name;
  Setting setting = Setting::None;
  RadioEvent event = RadioEvent::None;
};

// Every code either console sends, and what it asks of the radio.
constexpr CommandInfo kCommands[] = {
    {cmdTx, "Tx", Setting::None, RadioEvent::StartOver},
    {cmdRx, "Rx", Setting::None, RadioEvent::EndOver},
    {cmdSetFreq, "SetFreq", Setting::Carrier},
    {cmdTuneUp, "TuneUp", Setting::Carrier},
    {cmdTuneDown, "TuneDown", Setting::Carrier},
    {cmdFastUp, "FastUp", Setting::Carrier},
    {cmdFastDown, "FastDown", Setting::Carrier},
    {cmdStatusPoll, "StatusPoll"},
    {cmdQpsk, "Qpsk", Setting::Mode},
    {cmdBpsk, "Bpsk", Setting::Mode},
    {cmdLoadCallStart, "LoadCallStart", Setting::Call},
    {cmdSpecNarrow, "SpecNarrow", Setting::View},
    {cmdSpecWide, "SpecWide", Setting::View},
    {cmdBpassOn, "BpassOn", Setting::Bandpass},
    {cmdBpassOff, "BpassOff", Setting::Bandpass},
    {cmdSpecOff, "SpecOff", Setting::View},
    {cmdLoadCall, "LoadCall", Setting::Call},
    {cmdCwidOn, "CwidOn", Setting::Cwid},
    {cmdCwidOff, "CwidOff", Setting::Cwid},
    {cmdRevOn, "RevOn", Setting::Mode},
    {cmdRevOff, "RevOff", Setting::Mode},
    {cmdDcdOn, "DcdOn", Setting::Squelch},
    {cmdDcdOff, "DcdOff", Setting::Squelch},
    {cmdAfcOn, "AfcOn", Setting::Afc},
    {cmdAfcOff, "AfcOff", Setting::Afc},
    {cmdMoni, "Moni", Setting::Squelch},
    {cmdNfLevel, "NfLevel", Setting::TxLevel},
    {cmdModePsk16, "ModePsk16", Setting::Mode},
    {cmdModePsk31, "ModePsk31", Setting::Mode},
    {cmdModePsk62, "ModePsk62", Setting::Mode},
    {cmdStoreAudio, "StoreAudio", Setting::None, RadioEvent::StoreAudio},
    {cmdToggleAudio, "ToggleAudio", Setting::None, RadioEvent::ToggleAudio},
    {cmdModePsk124, "ModePsk124", Setting::Mode},
    {cmdCwidOut, "CwidOut", Setting::None, RadioEvent::CwidNow},
    {cmdAvgOn, "AvgOn", Setting::Averaging},
    {cmdAvgOff, "AvgOff", Setting::Averaging},
    {cmdQpsk5, "Qpsk5", Setting::Mode},
    {cmdQpsk7, "Qpsk7", Setting::Mode},
    {cmdQpsk8, "Qpsk8", Setting::Mode},
    {cmdQpsk9, "Qpsk9", Setting::Mode},
    {cmdModePsk21, "ModePsk21", Setting::Mode},
    {cmdModePsk42, "ModePsk42", Setting::Mode},
};

const CommandInfo* Find(std::uint8_t code) {
  for (const CommandInfo& c : kCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

const char* CommandName(std::uint8_t code) {
  const CommandInfo* c = Find(code);
  return c ? c->name : "Unknown";
}

Setting SettingOf(std::uint8_t code) {
  const CommandInfo* c = Find(code);
  return c ? c->setting : Setting::None;
}

RadioEvent EventOf(std::uint8_t code) {
  const CommandInfo* c = Find(code);
  return c ? c->event : RadioEvent::None;
}

bool ParameterPlan::Complete(const std::vector<std::uint8_t>& got) const {
  switch (kind) {
    case None:
      return true;
    case Fixed:
      return got.size() >= count;
    // The call ends at 0xFF; an empty call arrives as 0xFF and one more byte.
    case CallBlock:
      return got.size() >= 2 && (got.front() == 0xFF || got.back() == 0xFF || got.size() >= 1000);
    case UntilQuiet:
      return false;
  }
  return true;
}

ParameterPlan PlanFor(const Firmware& firmware, std::uint8_t code, const std::filesystem::path& dir) {
  ParameterPlan plan;
  if (code == cmdSetFreq) {
    plan.kind = ParameterPlan::Fixed;
    plan.count = 2;
  } else if (code == cmdLoadCallStart || code == cmdLoadCall) {
    plan.kind = ParameterPlan::CallBlock;
  } else if (firmware.levelAndRateParameters && code == cmdNfLevel) {
    plan.kind = ParameterPlan::Fixed;
    plan.count = 1;
  } else if (firmware.levelAndRateParameters && CoefficientFile(code)) {
    // The modem counts the numbers of its own copy, read by the console's rules.
    std::string error;
    auto file = TextFile::Open(dir / CoefficientFile(code), &error);
    bool readable = file.has_value();
    while (readable && !file->Eof()) {
      const auto number = file->ReadNumber();
      if (!number) {
        readable = false;
        error = "bad number in " + std::string(CoefficientFile(code));
        break;
      }
      file->SkipLine();
      plan.expected.push_back(static_cast<float>(*number));
    }
    if (readable) {
      plan.kind = ParameterPlan::Fixed;
      plan.count = 4 * plan.expected.size();
    } else {
      plan.kind = ParameterPlan::UntilQuiet;
      plan.expected.clear();
      plan.note = file ? error : "no " + std::string(CoefficientFile(code)) + " here";
    }
  }
  return plan;
}

void ModemState::SetCarrier(double hz) { carrierHz = std::clamp(hz, 0.0, kMaxCarrierHz); }

double ModemState::ModeFactor() const { return RateNumbered(rate).modeFactor; }

std::string ModemState::Execute(std::uint8_t code, const std::vector<std::uint8_t>& params,
                                const ParameterPlan& plan, bool complete) {
  // Fetched by a transmit poll, or not carrying data in this firmware.
  const bool unread = plan.kind == ParameterPlan::None;
  const std::string without = "(without parameters)";
  if (const PskRate* selected = RateSelectedBy(code)) {
    rate = selected->number;
    // Its coefficients follow.
    if (unread) return without;
    return Coefficients(params, plan, complete);
  }
  auto carrier = [this] { return "-> carrier " + Number(carrierHz) + " Hz"; };
  switch (code) {
    case cmdTx:
      transmitting = true;
      return {};
    case cmdRx:
      transmitting = false;
      return {};
    case cmdSetFreq: {
      if (unread) return without;
      if (!complete) return Timeout(params.size(), 2).substr(1);
      const int word = params[0] * 256 + params[1];
      // A word from a click left of the spectrum is a negative 16-bit value.
      SetCarrier(word >= 0x8000 ? word - 0x10000 : word);
      return "word=" + std::to_string(word) + " " + carrier();
    }
    case cmdTuneUp:
      SetCarrier(carrierHz + 1);
      return carrier();
    case cmdTuneDown:
      SetCarrier(carrierHz - 1);
      return carrier();
    case cmdFastUp:
      SetCarrier(carrierHz + 10);
      return carrier();
    case cmdFastDown:
      SetCarrier(carrierHz - 10);
      return carrier();
    case cmdQpsk:
      qpsk = true;
      return {};
    case cmdQpsk5:
    case cmdQpsk7:
    case cmdQpsk8:
    case cmdQpsk9:
      qpsk = true;
      constraintLength = code == cmdQpsk5 ? 5 : code == cmdQpsk7 ? 7 : code == cmdQpsk8 ? 8 : 9;
      return {};
    case cmdBpsk:
      qpsk = false;
      return {};
    case cmdLoadCallStart:
    case cmdLoadCall: {
      if (unread) return without;
      std::string out;
      if (params.size() >= 2 && params.front() == 0xFF) {
        call.clear();
        out = "call=\"\"";
      } else if (params.size() >= 2 && params.back() == 0xFF) {
        call = Printable({params.begin(), params.end() - 2});  // the call, then a filler and 0xFF
        out = "call=\"" + call + "\"";
      } else {
        out = complete ? "(no FF)" : "(timeout before FF)";
      }
      return out + " block=" + HexList(params);
    }
    case cmdSpecNarrow:
      view = SpecView::Narrow;
      return {};
    case cmdSpecWide:
      view = SpecView::Wide;
      return {};
    case cmdSpecOff:
      view = SpecView::Off;
      return {};
    case cmdBpassOn:
      bandpass = true;
      return {};
    case cmdBpassOff:
      bandpass = false;
      return {};
    case cmdCwidOn:
      cwid = true;
      return {};
    case cmdCwidOff:
      cwid = false;
      return {};
    case cmdRevOn:
      reverse = true;
      return {};
    case cmdRevOff:
      reverse = false;
      return {};
    case cmdDcdOn:
      squelch = true;
      monitor = false;
      return {};
    case cmdDcdOff:
      squelch = false;
      monitor = false;
      return {};
    case cmdAfcOn:
      afc = true;
      return {};
    case cmdAfcOff:
      afc = false;
      return {};
    case cmdMoni:
      monitor = !monitor;
      return monitor ? "-> monitor on" : "-> monitor off";
    case cmdAvgOn:
      averaging = true;
      return {};
    case cmdAvgOff:
      averaging = false;
      return {};
    case cmdNfLevel:
      if (unread) return without;
      if (!complete) return Timeout(params.size(), 1).substr(1);
      nfLevel = params[0];
      return "level=" + std::to_string(nfLevel);
    default:
      return {};
  }
}

std::array<std::uint8_t, 3> ModemState::Status(const Firmware& firmware, int level, bool dcd,
                                               bool onAir) const {
  const int word = static_cast<int>(std::lround(carrierHz * 4));
  const bool bit5 = firmware.bandpassBit ? bandpass : reverse;
  const std::uint8_t flags =
      static_cast<std::uint8_t>((level & 7) | (dcd ? 0x08 : 0) | (cwid ? 0x10 : 0) | (bit5 ? 0x20 : 0) |
                                (qpsk ? 0x40 : 0) | (onAir ? 0x80 : 0));
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF), flags};
}

}  // namespace board
