#include "modem_link.h"

#include <algorithm>
#include <bit>
#include <string>

#include "rates.h"
#include "text_file.h"

namespace modem {

ModemLink::ModemLink(LinkDisplay& display, LinkPort& port, LinkProfile profile)
    : display_(display), port_(port), profile_(profile) {}

void ModemLink::ReceiveBlock(const std::uint8_t* data, int size) {
  display_.ShowTxWaiting(TxWaiting());
  for (int i = 0; i < size; ++i) Dispatch(data[i]);
}

void ModemLink::Dispatch(std::uint8_t b) {
  if (InEscape) {
    HandleEscapeByte(b);
  } else if (profile_.muteGate && Muted) {
    // Deaf: not even a 0x00 starts an escape.
  } else if (b == 0x00) {
    InEscape = true;
  } else {
    display_.ShowRxByte(b);
  }
}

void ModemLink::HandleEscapeByte(std::uint8_t b) {
  switch (FrameKind) {
    case 0:
      switch (b) {
        case escTxPoll:
          AnswerTxPoll();
          InEscape = false;
          break;
        case escCmdPoll:
          AnswerCmdPoll();
          InEscape = false;
          break;
        case escStatus:
          FrameKind = escStatus;
          FrameCount = 0;
          break;
        case escIdent:
          FrameKind = escIdent;
          break;
        case escSpectrum:
          FrameKind = escSpectrum;
          FrameCount = 0;
          spectrumIn_ = display_.SpectrumInput();
          break;
        default:
          InEscape = false;
          display_.DrawScopeSample(b);
          break;
      }
      break;
    case escStatus:
      if (FrameCount == 0) StatusHi = b;
      if (FrameCount == 1) StatusLo = b;
      if (++FrameCount >= kStatusFrameBytes) {
        FrameCount = 0;
        InEscape = false;
        FrameKind = 0;
        display_.ShowStatus(static_cast<std::uint8_t>(StatusHi), static_cast<std::uint8_t>(StatusLo), b);
      }
      break;
    case escIdent:
      display_.ShowIdent(b);
      FrameKind = 0;
      InEscape = false;
      break;
    case escSpectrum:
      spectrumIn_[FrameCount] = 2 * b;
      if (++FrameCount >= kSpectrumBins) {
        InEscape = false;
        FrameKind = 0;
        display_.DrawSpectrum();
      }
      break;
    default:
      break;
  }
}

void ModemLink::SendCommand(std::uint8_t code) {
  port_.SendByte(0x00);
  port_.SendByte(code);
}

void ModemLink::AnswerTxPoll() {
  if (PendingCommand != 0) {
    SendCommand(PendingCommand);  // never with parameters on this poll
    PendingCommand = 0;
  } else if (!TxRing.Empty()) {
    port_.SendByte(TxRing.TakeNext());
  } else if (CqPending || OverPending) {
    PendingCommand = cmdRx;
    display_.OverEnded();
    SendCommand(cmdRx);
    PendingCommand = 0;
    CqPending = false;
    OverPending = false;
  }
}

void ModemLink::AnswerCmdPoll() {
  const std::uint8_t code = PendingCommand;
  if (code == 0) return;
  if (profile_.levelAndCoefficients && CoefficientFile(code)) {
    // The whole file is read before the first byte goes out, so a bad file
    // sends nothing and leaves the modem waiting for a complete reply.
    std::string error;
    if (!ReadCoefficients(CoefficientFile(code), &error)) {
      PendingCommand = 0;
      display_.ShowFileError(error);
      return;
    }
  }
  SendCommand(code);
  SendParameters(code);
  PendingCommand = 0;
}

void ModemLink::SendParameters(std::uint8_t code) {
  switch (code) {
    case cmdSetFreq:
      port_.LinkPause(profile_.setFreqPause);
      port_.SendByte(static_cast<std::uint8_t>(FreqHi));
      port_.LinkPause(profile_.setFreqPause);
      port_.SendByte(static_cast<std::uint8_t>(FreqLo));
      return;
    case cmdLoadCallStart:
    case cmdLoadCall:
      UploadCallSign();
      return;
    default:
      break;
  }
  if (!profile_.levelAndCoefficients) return;
  if (code == cmdNfLevel) {
    port_.LinkPause(kShortPause);
    port_.SendByte(static_cast<std::uint8_t>(NfLevel));
  } else if (CoefficientFile(code)) {
    UploadCoefficients();
  }
}

void ModemLink::UploadCoefficients() {
  // Single precision, most significant byte first, each after a long pause.
  for (const float value : coefficients_) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) {
      port_.LinkPause(kLongPause);
      port_.SendByte(static_cast<std::uint8_t>(bits >> shift));
    }
  }
}

void ModemLink::UploadCallSign() {
  port_.LinkPause(kShortPause);
  for (int pos = 1; pos <= CallBlock.Length(); ++pos) {
    port_.SendByte(CallBlock.At(pos));
    port_.LinkPause(kShortPause);
  }
}

bool ModemLink::ReadCoefficients(const char* fileName, std::string* error) {
  coefficients_.clear();
  auto file = TextFile::Open(WorkDir / fileName, error);
  if (!file) return false;
  while (!file->Eof()) {
    const auto number = file->ReadNumber();
    if (!number) {
      *error = kBadNumber;
      return false;
    }
    file->SkipLine();
    coefficients_.push_back(static_cast<float>(*number));
  }
  return true;
}

void ModemLink::Timer1Timer() {
  if (PendingCommand == 0) PendingCommand = cmdStatusPoll;
}

}  // namespace modem
