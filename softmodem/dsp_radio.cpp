#include "dsp_radio.h"

namespace softmodem {

using board::RadioEvent;
using board::Setting;
using Phase = DspRadio::TxPhase;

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
  core_.receive(samples, phase_ != Phase::Idle || core_.transmitting());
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

void DspRadio::Follow(Setting setting, const board::ModemState& state) {
  switch (setting) {
    case Setting::None:
      return;
    case Setting::Carrier:
      core_.tune(state.carrierHz);
      return;
    case Setting::Mode:
      core_.setMode(ModeOf(state));
      return;
    case Setting::Squelch:
      core_.setSquelch(state.squelch);
      core_.setMonitor(state.monitor);
      return;
    case Setting::Afc:
      core_.setAfc(state.afc);
      return;
    case Setting::Cwid:
      core_.setCwid(state.cwid);
      return;
    case Setting::Call:
      core_.setCall(state.call);
      return;
    case Setting::TxLevel:
      core_.setLevel(state.nfLevel);
      return;
    case Setting::Averaging:
      core_.setAveraging(state.averaging);
      return;
    case Setting::View:
      SetView(state);
      return;
    case Setting::Bandpass:
      core_.setBandpass(state.bandpass);
      return;
  }
}

std::string DspRadio::UploadFilter(const modem::PskRate& rate, std::span<const float> taps) {
  return core_.setCoefficients(dsp::RateOf(rate), taps) ? "-> filter uploaded" : "-> filter built-in";
}

void DspRadio::On(RadioEvent event, const board::ModemState&) {
  switch (event) {
    case RadioEvent::None:
      return;
    case RadioEvent::StartOver:
      StartOver();
      return;
    case RadioEvent::EndOver:
      EndOver();
      return;
    case RadioEvent::CwidNow:
      CwidNow();
      return;
    case RadioEvent::StoreAudio:
      if (hooks_.storeAudio) hooks_.storeAudio();
      return;
    case RadioEvent::ToggleAudio:
      if (hooks_.toggleAudio) hooks_.toggleAudio();
      return;
  }
}

void DspRadio::StartOver() {
  switch (phase_) {
    case Phase::Idle:
      Key(Phase::LeadOver);
      return;
    case Phase::LeadCwid:
      phase_ = Phase::LeadBoth;
      return;
    case Phase::LeadOver:
    case Phase::LeadBoth:
      return;
    case Phase::Over:
    case Phase::Closing:  // a new over during the last one's postamble
    case Phase::Cwid:     // still keyed: no new lead
      phase_ = Phase::Over;
      core_.startOver();
      return;
  }
}

void DspRadio::EndOver() {
  switch (phase_) {
    case Phase::LeadOver:  // called off during the lead
      Release();
      return;
    case Phase::LeadBoth:
      phase_ = Phase::LeadCwid;
      return;
    case Phase::Over:
    case Phase::Closing:
      phase_ = Phase::Closing;
      core_.endOver();
      return;
    case Phase::Idle:
    case Phase::LeadCwid:
    case Phase::Cwid:
      return;
  }
}

void DspRadio::CwidNow() {
  if (core_.transmitting()) {
    core_.sendCwidNow();  // after the over
    return;
  }
  if (phase_ == Phase::Idle) {
    Key(Phase::LeadCwid);
  } else if (phase_ == Phase::LeadOver) {
    phase_ = Phase::LeadBoth;
  }
}

void DspRadio::Key(Phase lead) {
  phase_ = lead;
  if (hooks_.key) hooks_.key();
}

void DspRadio::KeyedUp() {
  switch (phase_) {
    case Phase::LeadOver:
      phase_ = Phase::Over;
      core_.startOver();
      return;
    case Phase::LeadBoth:
      phase_ = Phase::Over;
      core_.startOver();
      core_.sendCwidNow();
      return;
    case Phase::LeadCwid:
      phase_ = Phase::Cwid;
      core_.sendCwidNow();
      return;
    default:
      return;  // a late lead timer starts nothing
  }
}

std::size_t DspRadio::Fill(std::span<float> out) {
  const std::size_t made = core_.fill(out);
  // The postamble (and CW ID) has gone out: let go of the transmitter.
  if ((phase_ == Phase::Closing || phase_ == Phase::Cwid) && !core_.transmitting()) Release();
  return made;
}

void DspRadio::Release() {
  phase_ = Phase::Idle;
  if (hooks_.unkey) hooks_.unkey();
}

void DspRadio::Abort() {
  phase_ = Phase::Idle;
  core_.abort();
}

}  // namespace softmodem
