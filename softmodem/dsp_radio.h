#pragma once
// softmodem's radio: the PSK modem from dsp/ behind the board's protocol
// engine. Received audio goes in through Receive(), transmit audio comes out
// of Fill(); keying and the audio switches go out through hooks, so the
// radio itself touches no device.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "modem_core.h"
#include "radio.h"

namespace softmodem {

struct RadioHooks {
  std::function<void()> key;    // key the transmitter; KeyedUp() follows after the lead
  std::function<void()> unkey;  // the over's audio has ended, or the over was called off
  std::function<void()> storeAudio;
  std::function<void()> toggleAudio;
};

class DspRadio final : public board::Radio {
 public:
  // Where the transmitter is in keying, sending and letting go.
  enum class TxPhase : std::uint8_t {
    Idle,      // unkeyed
    LeadOver,  // keyed for an over: the lead runs
    LeadCwid,  // keyed for a CW ID alone: the lead runs
    LeadBoth,  // keyed for an over, and a CW ID was asked for in the lead
    Over,      // the over runs, between cmdTx and cmdRx
    Closing,   // after cmdRx: the postamble (and CW ID) goes out, then unkey
    Cwid,      // a CW ID alone goes out, then unkey
  };

  DspRadio(board::Firmware firmware, RadioHooks hooks, double spectrumFramesPerSecond = 8);

  // Received audio at 8000 Hz, any block size.
  void Receive(std::span<const float> samples);
  // Transmit audio at 8000 Hz; silence when quiet. Returns the samples that
  // belong to a transmission.
  std::size_t Fill(std::span<float> out);
  // The transmitter is keyed and the lead is over: the audio may start.
  void KeyedUp();
  // Stops the transmission at once (transmit-time limit, exit).
  void Abort();
  bool Transmitting() const { return core_.transmitting(); }
  // The band decoder beside the main receiver (see ModemCore::setBand).
  void SetBand(dsp::BandSink* sink, bool decoding) { core_.setBand(sink, decoding); }

  void Start(const board::ModemState& state) override;
  void Advance(double) override {}
  void TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) override;
  bool Spectrum(const board::ModemState& state, board::SpectrumFrame& frame) override;
  int SignalLevel() const override { return core_.level(); }
  double CarrierHz() const override { return core_.carrier(); }
  bool Dcd(const board::ModemState&) const override { return core_.dcd(); }
  bool OnAir(const board::ModemState&) const override {
    return phase_ != TxPhase::Idle || core_.transmitting();
  }
  bool WantsText() const override {
    return (phase_ == TxPhase::Over || phase_ == TxPhase::Closing) && core_.wantsText();
  }
  void TakeText(std::uint8_t byte) override { core_.pushText(byte); }
  void Follow(board::Setting setting, const board::ModemState& state) override;
  void On(board::RadioEvent event, const board::ModemState& state) override;
  std::string UploadFilter(const modem::PskRate& rate, std::span<const float> taps) override;

  const ModemCore& core() const { return core_; }
  TxPhase phase() const { return phase_; }

 private:
  void StartOver();
  void EndOver();
  void CwidNow();
  void Key(TxPhase lead);
  void Release();
  void SetView(const board::ModemState& state);

  board::Firmware firmware_;
  RadioHooks hooks_;
  ModemCore core_;
  TxPhase phase_ = TxPhase::Idle;
};

}  // namespace softmodem
