#pragma once
// PSK31 varicode: every byte 0..255 as a run of bits that starts and ends
// with 1 and never holds two zeros in a row, so "00" separates characters.
#include <cstdint>
#include <optional>

namespace dsp {

// One code word, sent most significant bit first.
struct Varicode {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};

// The code word of a byte (without the "00" that follows every character).
Varicode VaricodeOf(std::uint8_t byte);

// Splits bytes into bits, the separator included; feed it one byte and
// pull bits until it runs dry.
class VaricodeEncoder {
 public:
  void load(std::uint8_t byte);
  bool empty() const { return left_ == 0; }
  // The next bit; 0 (idle) once the loaded character is out.
  bool next();

 private:
  std::uint32_t bits_ = 0;  // code word followed by "00", MSB first
  int left_ = 0;
};

// Collects bits and yields a byte when "00" closes a code word. Runs of
// zeros (idle) yield nothing; a word that fits no code is dropped.
class VaricodeDecoder {
 public:
  std::optional<std::uint8_t> push(bool bit);
  void reset() { word_ = 0, length_ = 0, zeros_ = 0; }
  // A zero now would close a word made only of ones.
  bool closesOnlyOnes() const { return zeros_ == 1 && length_ > 0 && word_ == (1u << length_) - 1; }

 private:
  std::uint32_t word_ = 0;
  int length_ = 0;
  int zeros_ = 0;
};

}  // namespace dsp
