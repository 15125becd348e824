// libFuzzer target: the text-file reader. The input is a file's bytes, read
// the three ways the console reads files; lines and numbers are checked
// against a plain reading of the rules and the C library's conversions.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text_file.h"

namespace {

constexpr char kEnd = 0x1A;

bool Blank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// The lines: each ends at CR, with an LF right after it; 0x1A ends the file.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  auto atEnd = [&] { return i >= bytes.size() || bytes[i] == kEnd; };
  while (!atEnd()) {
    std::string line;
    while (!atEnd() && bytes[i] != '\r') line += bytes[i++];
    if (!atEnd()) {
      ++i;
      if (!atEnd() && bytes[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// The first number's characters: blanks skipped, at most 64 taken.
std::string FirstToken(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] != kEnd && Blank(bytes[i])) ++i;
  std::string token;
  while (i < bytes.size() && bytes[i] != kEnd && !Blank(bytes[i]) && token.size() < 64) token += bytes[i++];
  return token;
}

bool Only(const std::string& s, const char* allowed) { return s.find_first_not_of(allowed) == std::string::npos; }

void CheckLines(const std::string& bytes) {
  modem::TextFile file(bytes);
  const auto expected = Lines(bytes);
  std::size_t n = 0;
  while (!file.Eof()) {
    if (n >= expected.size() || file.ReadLine() != expected[n]) __builtin_trap();
    ++n;
  }
  if (n != expected.size()) __builtin_trap();
}

void CheckFirstNumber(const std::string& bytes) {
  const std::string token = FirstToken(bytes);
  if (token.empty() || !Only(token, "0123456789+-.eE")) return;
  modem::TextFile file(bytes);
  const auto got = file.ReadNumber();
  char* end = nullptr;
  const double expected = std::strtod(token.c_str(), &end);
  const bool valid = *end == '\0';
  if (got.has_value() != valid) __builtin_trap();
  if (valid && std::signbit(*got) != std::signbit(expected)) __builtin_trap();
  if (valid && static_cast<float>(*got) != static_cast<float>(expected)) __builtin_trap();
}

void CheckFirstInteger(const std::string& bytes) {
  const std::string token = FirstToken(bytes);
  if (token.empty() || !Only(token, "0123456789+-")) return;
  modem::TextFile file(bytes);
  const auto got = file.ReadInteger();
  char* end = nullptr;
  errno = 0;
  const long expected = std::strtol(token.c_str(), &end, 10);
  const bool valid = *end == '\0' && errno != ERANGE;
  if (got.has_value() != valid) __builtin_trap();
  if (valid && *got != expected) __builtin_trap();
}

// The coefficient loop: every pass takes at least one byte, so it ends.
void ReadCoefficients(const std::string& bytes) {
  modem::TextFile file(bytes);
  std::size_t passes = 0;
  while (!file.Eof()) {
    if (++passes > bytes.size()) __builtin_trap();
    if (!file.ReadNumber()) return;
    file.SkipLine();
  }
}

// The station file: port number, rest of its line, call sign, option character.
void ReadStation(const std::string& bytes) {
  modem::TextFile file(bytes);
  if (!file.ReadInteger()) return;
  file.SkipLine();
  const std::string call = file.ReadLine();
  if (call.find('\r') != std::string::npos || call.find(kEnd) != std::string::npos) __builtin_trap();
  if (!file.Eof()) {
    if (file.ReadChar() == 0 && bytes.find('\0') == std::string::npos) __builtin_trap();
    file.SkipLine();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckLines(bytes);
  CheckFirstNumber(bytes);
  CheckFirstInteger(bytes);
  ReadCoefficients(bytes);
  ReadStation(bytes);
  return 0;
}
