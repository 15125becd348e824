#pragma once
// The console's side of the modem protocol: the receive dispatcher, the
// command register, the transmit ring and the replies to the modem's polls.
// Plain C++: what it shows goes through LinkDisplay, what it writes through
// LinkPort, so tests drive it with byte vectors.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "tx_ring.h"

namespace modem {

// What the link reports to the window.
class LinkDisplay {
 public:
  virtual ~LinkDisplay() = default;
  virtual void ShowTxWaiting(int waiting) = 0;
  virtual void ShowRxByte(std::uint8_t b) = 0;
  virtual void ShowStatus(std::uint8_t statusHi, std::uint8_t statusLo, std::uint8_t flags) = 0;
  virtual void ShowIdent(std::uint8_t code) = 0;
  // The 512 bins that the next spectrum frame fills (the store's new column).
  virtual std::int32_t* SpectrumInput() = 0;
  virtual void DrawSpectrum() = 0;
  virtual void DrawScopeSample(std::uint8_t b) = 0;
  // The console ended an over by itself: the RX button is shown pressed.
  virtual void OverEnded() = 0;
  // A file needed for a reply could not be read. Called inside the receive
  // event: the window must show it only after the event has returned.
  virtual void ShowFileError(const std::string& text) = 0;
};

// Where reply bytes go.
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual void SendByte(std::uint8_t b) = 0;
  // A pause of the given step count after the bytes before it have left.
  virtual void LinkPause(int steps) = 0;
};

// What the two firmwares' links differ in.
struct LinkProfile {
  bool muteGate = false;       // Muted makes the link deaf outside escapes
  int setFreqPause = kLongPause;
  bool levelAndCoefficients = true;  // cmdNfLevel and the rate uploads carry data

  static LinkProfile MultiMode() { return {}; }
  static LinkProfile SingleMode() { return {true, kShortPause, false}; }
};

class ModemLink {
 public:
  ModemLink(LinkDisplay& display, LinkPort& port, LinkProfile profile = {});

  // One receive event: the backlog is shown, then every byte dispatched.
  void ReceiveBlock(const std::uint8_t* data, int size);
  void Dispatch(std::uint8_t b);

  void AnswerTxPoll();
  void AnswerCmdPoll();
  void Timer1Timer();

  bool AppendTx(std::uint8_t b) { return TxRing.AppendTx(b); }
  void DiscardTx() { TxRing.DiscardTx(); }
  int TxWaiting() const { return TxRing.TxWaiting(); }
  // Click-to-tune: the word's low 16 bits become FreqHi/FreqLo and
  // cmdSetFreq is pended.
  void PendSetFreq(int word) {
    FreqLo = word & 0xFF;
    FreqHi = static_cast<int>((static_cast<std::uint32_t>(word) >> 8) & 0xFF);
    PendingCommand = cmdSetFreq;
  }
  // Lays the call-sign block for the next upload and sets CallLen.
  void LayCallSign(std::string_view call) { CallLen = CallBlock.Lay(call); }

  const LinkProfile& profile() const { return profile_; }

  // Command register and transmit ring.
  std::uint8_t PendingCommand = 0;
  TransmitRing TxRing;
  CallSignBlock CallBlock;
  bool CqPending = false;
  bool OverPending = false;
  bool Muted = false;

  // Parameter sources; only their low bytes are sent.
  int FreqHi = 0;
  int FreqLo = 0;
  int NfLevel = 0;
  int CallLen = 0;

  // Dispatcher state, kept across receive blocks.
  bool InEscape = false;
  std::uint8_t FrameKind = 0;
  int FrameCount = 0;
  std::uint32_t StatusHi = 0;
  std::uint32_t StatusLo = 0;

  // Folder that holds the coefficient files.
  std::filesystem::path WorkDir = ".";

 private:
  void HandleEscapeByte(std::uint8_t b);
  void SendCommand(std::uint8_t code);
  void SendParameters(std::uint8_t code);
  void UploadCallSign();
  // Sends the coefficients that ReadCoefficients took from the file.
  void UploadCoefficients();
  // Reads a coefficient file whole; false with the error text on failure.
  bool ReadCoefficients(const char* fileName, std::string* error);

  LinkDisplay& display_;
  LinkPort& port_;
  LinkProfile profile_;
  std::int32_t* spectrumIn_ = nullptr;
  std::vector<float> coefficients_;  // reused between uploads
};

}  // namespace modem
