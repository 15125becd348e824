#pragma once
// The console's 8-bit character set, Windows code page 1252: the modem's text
// bytes and the keyboard's typed characters are in it.
#include <QChar>
#include <cstdint>
#include <optional>

// Every byte has a character; the five codes that 1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as
// Windows does, so that they survive a round trip.
QChar FromWindows1252(std::uint8_t b);

// The byte for a character, or nothing when 1252 has no such character.
std::optional<std::uint8_t> ToWindows1252(QChar c);
