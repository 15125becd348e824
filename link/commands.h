#pragma once
// Byte codes of the modem protocol, both directions.
#include <cstdint>

namespace modem {

// Modem to console: the byte after an escape 0x00.
inline constexpr std::uint8_t escTxPoll = 0x01;
inline constexpr std::uint8_t escCmdPoll = 0x02;
inline constexpr std::uint8_t escStatus = 0x03;
inline constexpr std::uint8_t escIdent = 0x04;
inline constexpr std::uint8_t escSpectrum = 0x05;
// Any other byte after 0x00 is a scope sample.

inline constexpr int kStatusFrameBytes = 3;
inline constexpr int kSpectrumBins = 512;

// Firmware identification codes.
inline constexpr std::uint8_t kIdentMultiMode = 5;
inline constexpr std::uint8_t kIdentSingleMode = 1;

// Console to modem: command codes, sent as 0x00 followed by the code.
inline constexpr std::uint8_t cmdTx = 1;
inline constexpr std::uint8_t cmdRx = 2;
inline constexpr std::uint8_t cmdSetFreq = 3;
inline constexpr std::uint8_t cmdTuneUp = 5;
inline constexpr std::uint8_t cmdTuneDown = 6;
inline constexpr std::uint8_t cmdFastUp = 7;
inline constexpr std::uint8_t cmdFastDown = 8;
inline constexpr std::uint8_t cmdStatusPoll = 9;
inline constexpr std::uint8_t cmdQpsk = 11;
inline constexpr std::uint8_t cmdBpsk = 13;
inline constexpr std::uint8_t cmdLoadCallStart = 14;
inline constexpr std::uint8_t cmdSpecNarrow = 15;
inline constexpr std::uint8_t cmdSpecWide = 16;
inline constexpr std::uint8_t cmdBpassOn = 17;
inline constexpr std::uint8_t cmdBpassOff = 18;
inline constexpr std::uint8_t cmdSpecOff = 19;
inline constexpr std::uint8_t cmdLoadCall = 20;
inline constexpr std::uint8_t cmdCwidOn = 21;
inline constexpr std::uint8_t cmdCwidOff = 22;
inline constexpr std::uint8_t cmdRevOn = 23;
inline constexpr std::uint8_t cmdRevOff = 24;
inline constexpr std::uint8_t cmdDcdOn = 25;
inline constexpr std::uint8_t cmdDcdOff = 26;
inline constexpr std::uint8_t cmdAfcOn = 27;
inline constexpr std::uint8_t cmdAfcOff = 28;
inline constexpr std::uint8_t cmdMoni = 29;
inline constexpr std::uint8_t cmdNfLevel = 30;
inline constexpr std::uint8_t cmdModePsk16 = 31;
inline constexpr std::uint8_t cmdModePsk31 = 32;
inline constexpr std::uint8_t cmdModePsk62 = 33;
inline constexpr std::uint8_t cmdStoreAudio = 34;
inline constexpr std::uint8_t cmdToggleAudio = 35;
inline constexpr std::uint8_t cmdModePsk124 = 36;
inline constexpr std::uint8_t cmdCwidOut = 37;
inline constexpr std::uint8_t cmdAvgOn = 38;
inline constexpr std::uint8_t cmdAvgOff = 39;
inline constexpr std::uint8_t cmdQpsk5 = 40;
inline constexpr std::uint8_t cmdQpsk7 = 41;
inline constexpr std::uint8_t cmdQpsk8 = 42;
inline constexpr std::uint8_t cmdQpsk9 = 43;
inline constexpr std::uint8_t cmdModePsk21 = 44;
inline constexpr std::uint8_t cmdModePsk42 = 45;

// What cmdSpecOff, cmdSpecNarrow and cmdSpecWide choose.
enum class SpecView : std::uint8_t { Off, Narrow, Wide };

// The step counts of the pauses between parameter bytes.
inline constexpr int kShortPause = 100;
inline constexpr int kLongPause = 1000;

}  // namespace modem
