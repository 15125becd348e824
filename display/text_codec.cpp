/*
 * Converts between code page 1252 bytes and UTF-16 characters through one table, read by index one
 * way and searched the other.
 */
#include "text_codec.h"

#include <array>

namespace {

// 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

}  // namespace

QChar FromWindows1252(std::uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return QChar(kHighControls[b - 0x80]);
  return QChar(static_cast<char16_t>(b));
}

std::optional<std::uint8_t> ToWindows1252(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<std::uint8_t>(u);
  // The index found gives the byte: U+20AC is entry 0 and returns 0x80. U+0080 is in neither the
  // direct ranges nor the table, so it gives nothing.
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == u) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}
