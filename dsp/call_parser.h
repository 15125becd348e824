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
//
// Noise turns a letter of a call into another often enough that a channel
// would be labelled with twins (Q5GHI and Q5GHN at one frequency). So the
// calls after a "de" are read as a run ("de Q5GHN Q5GHI Q5GHI"): the words
// that are the same call or one letter off it. A call read twice is told at
// once; one read once is told when its run ends (at the next other word or
// line break) if no reading one letter off it was as frequent in the over,
// nor confirmed (read twice in an over) earlier on the channel. A call read
// once with nothing against it is still told. A run still open when the over
// ends is dropped: whoever knows the over has ended ends the run first, as a
// line break does.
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
    std::array<Found, 2> found;
    const int n = pushByte(byte, found);
    for (int i = 0; i < n; ++i) onCall(found[std::size_t(i)]);
  }
  void newOver();

  static bool PlausibleCall(const char* word);
  // The two differ by one letter changed, added or left out.
  static bool OneLetterOff(const char* a, const char* b);

 private:
  struct Reading {
    Word call{};
    int reads = 0;
    bool told = false;
  };

  // The calls this byte made known (a word and a line can end at once).
  int pushByte(std::uint8_t byte, std::array<Found, 2>& found);
  bool endWord(Found& found);
  // A call read in the run; true when it is now told.
  bool read(const Word& call, Found& found);
  bool endRun(Found& found);
  bool inRun(const Word& call) const;
  Reading& reading(const Word& call);
  Reading* find(const Word& call);
  // No reading one letter off it is read as often in this over.
  bool leads(const Reading& r) const;
  bool confirmedVariant(const Word& call) const;
  void tell(Reading& r, Found& found);

  Word word_{};
  int length_ = 0;
  bool overlong_ = false;
  bool afterDe_ = false;  // the last word was "de"
  int sinceCq_ = 1000;    // words since a "CQ"

  // This over's readings.
  static constexpr int kReadings = 8;
  std::array<Reading, kReadings> readings_{};
  int readingCount_ = 0, readingNext_ = 0;

  // The run of calls after the latest "de": its distinct forms.
  static constexpr int kRunForms = 4;
  std::array<Word, kRunForms> run_{};
  int runForms_ = 0;
  bool running_ = false;
  bool runCq_ = false;

  // Calls read twice in an over on this channel, kept across overs.
  static constexpr int kConfirmed = 4;
  std::array<Word, kConfirmed> confirmed_{};
  int confirmedCount_ = 0, confirmedNext_ = 0;
};

}  // namespace dsp
