#include "radio.h"

namespace board {

std::string Hand(Radio& radio, std::uint8_t code, const ModemState& state,
                 const std::vector<std::uint8_t>& params) {
  if (const Setting setting = SettingOf(code); setting != Setting::None) radio.Follow(setting, state);
  std::string words;
  if (const modem::PskRate* rate = modem::RateSelectedBy(code); rate && !params.empty()) {
    words = radio.UploadFilter(*rate, CoefficientValues(params));
  }
  if (const RadioEvent event = EventOf(code); event != RadioEvent::None) radio.On(event, state);
  return words;
}

}  // namespace board
