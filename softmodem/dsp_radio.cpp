#include "dsp_radio.h"

#include "commands.h"

namespace softmodem {

using namespace modem;

namespace {

dsp::Mode ModeOf(const board::ModemState& state) {
  dsp::Mode mode;
  mode.rate = dsp::RateOf(modem::RateNumbered(state.rate));
  mode.modulation = state.qpsk ? dsp::Modulation::Qpsk : dsp::Modulation::Bpsk;
  mode.constraintLength = state.constraintLength;
  mode.reverse = state.reverse;
  return mode;
}

}  // namespace

DspRadio::DspRadio(board::Firmware firmware, RadioHooks hooks, double spectrumFramesPerSecond)
    : firmware_(firmware),
      hooks_(std::move(hooks)),
      core_(firmware.ident == modem::kIdentSingleMode, spectrumFramesPerSecond) {}

void DspRadio::Start(const board::ModemState& state) {
  core_.setMode(ModeOf(state));
  core_.tune(state.carrierHz);
  core_.setAfc(state.afc);
  core_.setSquelch(state.squelch);
  core_.setMonitor(state.monitor);
  core_.setBandpass(state.bandpass);
  core_.setLevel(state.nfLevel);
  core_.setCwid(state.cwid);
  core_.setCall(state.call);
  core_.setAveraging(state.averaging);
  SetView(state);
}

void DspRadio::Receive(std::span<const float> samples) {
  // A half-duplex radio: nothing is decoded while the transmitter is keyed.
  core_.receive(samples, keyWanted_ || core_.transmitting());
}

void DspRadio::TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) {
  core_.takeHeard(text, scope);
}

bool DspRadio::Spectrum(const board::ModemState& state, board::SpectrumFrame& frame) {
  SetView(state);
  return core_.takeSpectrum(frame);
}

void DspRadio::SetView(const board::ModemState& state) {
  core_.setSpectrumView(state.view, state.ModeFactor());
}

std::size_t DspRadio::Fill(std::span<float> out) {
  const std::size_t made = core_.fill(out);
  const bool active = core_.transmitting();
  if (wasActive_ && !active && !overWanted_ && !cwidWanted_) {
    // The postamble (and CW ID) has gone out: let go of the transmitter.
    overStarted_ = false;
    keyWanted_ = false;
    if (hooks_.unkey) hooks_.unkey();
  }
  wasActive_ = active;
  return made;
}

void DspRadio::RequestKey() {
  if (keyWanted_) {
    // Still keyed from the last transmission: no new lead.
    if (core_.transmitting()) KeyedUp();
    return;
  }
  keyWanted_ = true;
  if (hooks_.key) hooks_.key();
}

void DspRadio::KeyedUp() {
  if (overWanted_ && !overStarted_) {
    overStarted_ = true;
    core_.startOver();
  }
  if (cwidWanted_) {
    cwidWanted_ = false;
    core_.sendCwidNow();
  }
  wasActive_ = core_.transmitting();
}

void DspRadio::Abort() {
  overWanted_ = false;
  cwidWanted_ = false;
  overStarted_ = false;
  keyWanted_ = false;
  wasActive_ = false;
  core_.abort();
}

std::string DspRadio::Apply(std::uint8_t code, const board::ModemState& state,
                            const std::vector<std::uint8_t>& params) {
  switch (code) {
    case cmdTx:
      overWanted_ = true;
      if (overStarted_) {
        core_.startOver();  // a new over during the last one's postamble
        return {};
      }
      RequestKey();
      return {};
    case cmdRx:
      overWanted_ = false;
      if (overStarted_) {
        core_.endOver();
      } else if (keyWanted_ && !cwidWanted_ && !core_.transmitting()) {
        // Called off during the lead.
        keyWanted_ = false;
        if (hooks_.unkey) hooks_.unkey();
      }
      return {};
    case cmdSetFreq:
    case cmdTuneUp:
    case cmdTuneDown:
    case cmdFastUp:
    case cmdFastDown:
      core_.tune(state.carrierHz);
      return {};
    case cmdBpsk:
    case cmdQpsk:
    case cmdQpsk5:
    case cmdQpsk7:
    case cmdQpsk8:
    case cmdQpsk9:
    case cmdRevOn:
    case cmdRevOff:
      core_.setMode(ModeOf(state));
      return {};
    case cmdModePsk16:
    case cmdModePsk21:
    case cmdModePsk31:
    case cmdModePsk42:
    case cmdModePsk62:
    case cmdModePsk124: {
      core_.setMode(ModeOf(state));
      if (params.empty()) return {};
      const std::vector<float> taps = board::CoefficientValues(params);
      return core_.setCoefficients(ModeOf(state).rate, taps) ? "-> filter uploaded" : "-> filter built-in";
    }
    case cmdDcdOn:
    case cmdDcdOff:
    case cmdMoni:
      core_.setSquelch(state.squelch);
      core_.setMonitor(state.monitor);
      return {};
    case cmdAfcOn:
    case cmdAfcOff:
      core_.setAfc(state.afc);
      return {};
    case cmdCwidOn:
    case cmdCwidOff:
      core_.setCwid(state.cwid);
      return {};
    case cmdCwidOut:
      if (core_.transmitting()) {
        core_.sendCwidNow();  // after the over
      } else {
        cwidWanted_ = true;
        RequestKey();
      }
      return {};
    case cmdLoadCall:
    case cmdLoadCallStart:
      core_.setCall(state.call);
      return {};
    case cmdNfLevel:
      core_.setLevel(state.nfLevel);
      return {};
    case cmdAvgOn:
    case cmdAvgOff:
      core_.setAveraging(state.averaging);
      return {};
    case cmdSpecOff:
    case cmdSpecNarrow:
    case cmdSpecWide:
      SetView(state);
      return {};
    case cmdBpassOn:
    case cmdBpassOff:
      core_.setBandpass(state.bandpass);
      return {};
    case cmdStoreAudio:
      if (hooks_.storeAudio) hooks_.storeAudio();
      return {};
    case cmdToggleAudio:
      if (hooks_.toggleAudio) hooks_.toggleAudio();
      return {};
    default:
      return {};
  }
}

}  // namespace softmodem
