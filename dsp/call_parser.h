#pragma once
// Call signs in decoded text: "de CALL", "CALL de CALL" and "CQ ... de CALL",
// each reported once until the next over.
//
//   dsp::CallParser calls;
//   calls.push(byte, [&](const dsp::CallParser::Found& f) { ... });
//   calls.newOver();  // the station went quiet: the same call counts again
//
// A call is letters and digits with at least one of each, 3 to 10 of them,
// optionally followed by "/" and a short suffix. Fixed storage: pushing a
// byte never allocates.
#include <array>
#include <cstdint>

namespace dsp {

class CallParser {
 public:
  static constexpr int kMaxWord = 16;
  using Word = std::array<char, kMaxWord>;  // NUL-terminated, upper case
  struct Found {
    Word call{};
    bool cq = false;
  };

  template <typename OnCall>
  void push(std::uint8_t byte, OnCall&& onCall) {
    if (Found found; pushByte(byte, found)) onCall(found);
  }
  void newOver();

  static bool PlausibleCall(const char* word);

 private:
  // True when this byte closed a word that completes a call not yet told.
  bool pushByte(std::uint8_t byte, Found& found);
  bool endWord(Found& found);

  Word word_{};
  int length_ = 0;
  bool overlong_ = false;
  bool afterDe_ = false;  // the last word was "de"
  int sinceCq_ = 1000;    // words since a "CQ"
  static constexpr int kRemembered = 8;
  std::array<Word, kRemembered> told_{};
  int toldCount_ = 0, toldNext_ = 0;
};

}  // namespace dsp
