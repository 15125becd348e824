#pragma once
// The edges of an over as the operator sees them: a short over after its
// preamble, noise before and after, through the test channel into a
// receiver with AFC and squelch on. Scored by its first character, by what
// is printed after its last one, and by how long DCD stays on after a
// click to an empty frequency.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "modes.h"

namespace overs {

// How the over ends: the usual postamble of steady carrier, idle
// reversals cut off, or cut off right after the text.
enum class Ending { Carrier, Reversals, Nothing };
const char* NameOf(Ending ending);

// Preamble, text and the given ending, quiet output trimmed.
std::vector<float> RenderOver(const dsp::Mode& mode, std::string_view text, Ending ending);

struct Over {
  dsp::Mode mode{};
  double snrDb = 10;
  double offsetHz = 12;  // station off the receiver's carrier; the AFC pulls in
  double ppm = 100;      // station clock error
  Ending ending = Ending::Carrier;
  std::uint64_t seed = 1;
  std::string text = "cq cq de n0call n0call n0call pse k";
  double leadSeconds = 2;  // noise alone before the over
  double tailSeconds = 3;  // and after it
};

struct Heard {
  std::string text;
  bool firstRight = false;  // the first character printed is the first sent
  std::size_t after = 0;    // characters printed after the last one sent
};

Heard Receive(const Over& over);

// Seconds from each character's last bit sent (its "00" ends as the next
// character begins) to its printing, over ended with a carrier, fed in
// 10 ms blocks; empty when the over was not printed exactly as sent (the
// last character, with nothing after it, is not timed).
std::vector<double> Latencies(const Over& over);

// Characters of received beyond the end of sent: received is split where
// its head is closest to sent (edits), the latest such split when several tie.
std::size_t CharactersAfter(std::string_view sent, std::string_view received);

// A station held at 10 dB, then a click 1000 Hz away where there is only
// noise: seconds until DCD goes off for good (checked every 20 ms over 4 s),
// and the characters printed meanwhile.
struct Retune {
  double dcdSeconds = 0;
  std::size_t printed = 0;
};
Retune RetuneAway(const dsp::Mode& mode, std::uint64_t seed);

}  // namespace overs
