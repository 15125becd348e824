/*
 * Bytes gather into a word in pushByte, and the byte that ends it hands it to endWord, which moves
 * the run on: a call straight after "DE" opens one, a like call extends it and another word closes
 * it. Each call in a run is counted by read among the over's readings and told there on a repeat;
 * endRun gives the most-read form a last chance. The told flag, shared by both, keeps endRun from
 * reporting again what read has told. Confirmed calls outlive newOver and weigh against later
 * single readings.
 */
#include "call_parser.h"

#include <cctype>
#include <cstring>

namespace dsp {

namespace {
// A CQ call ends with "de CALL" within a few words ("CQ CQ CQ de ...",
// "CQ DX de ...", "CQ CQ pse k de ...").
constexpr int kCqReachWords = 8;

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Stops at the NUL, so characters an earlier, longer word left behind it do not count.
bool Same(const CallParser::Word& a, const CallParser::Word& b) {
  return std::strcmp(a.data(), b.data()) == 0;
}
}  // namespace

bool CallParser::PlausibleCall(const char* word) {
  // Only the part before the first slash must look like a call: Q5GHI/P has a base of 5, F/Q5GHI a
  // base of 1 and is refused. The longest accepted, 10 + 1 + 4 = 15 characters, just fits a Word
  // with its NUL.
  const char* slash = std::strchr(word, '/');
  const std::size_t base = slash ? std::size_t(slash - word) : std::strlen(word);
  if (base < 3 || base > 10) return false;
  bool digit = false, letter = false;
  for (std::size_t i = 0; i < base; ++i) {
    const char c = word[i];
    if (!IsAlnum(c)) return false;
    digit |= c >= '0' && c <= '9';
    letter |= c >= 'A' && c <= 'Z';
  }
  if (!digit || !letter) return false;
  if (!slash) return true;
  const std::size_t suffix = std::strlen(slash + 1);
  if (suffix < 1 || suffix > 4) return false;
  for (const char* c = slash + 1; *c; ++c)
    if (!IsAlnum(*c)) return false;
  return true;
}

bool CallParser::OneLetterOff(const char* a, const char* b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  if (la < lb) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  // a is now the longer one, or as long.
  std::size_t i = 0;
  while (i < lb && a[i] == b[i]) ++i;
  // Equal words run i up to la and give false, so a call is never its own variant. Q5GHI and Q5GHN
  // part at i = 4, and their empty tails match.
  if (la == lb) return i < la && std::strcmp(a + i + 1, b + i + 1) == 0;
  if (la != lb + 1) return false;
  // Skips the extra letter: Q5GHI and Q5HI part at i = 2, leaving "HI" of both.
  return std::strcmp(a + i + 1, b + i) == 0;
}

void CallParser::newOver() {
  readingCount_ = readingNext_ = 0;
  running_ = false;
  afterDe_ = false;
  sinceCq_ = 1000;
}

int CallParser::pushByte(std::uint8_t byte, std::array<Found, 2>& found) {
  const char c = char(std::toupper(byte));
  if (IsAlnum(c) || (c == '/' && length_ > 0)) {
    if (length_ < kMaxWord - 1) {
      word_[std::size_t(length_++)] = c;
    } else {
      // Remembered, or the first 15 characters of a longer word could pass for a call.
      overlong_ = true;
    }
    return 0;
  }
  int n = 0;
  if ((length_ > 0 || overlong_) && endWord(found[0])) ++n;
  // A run of calls never reaches over a line break.
  if ((c == '\r' || c == '\n') && running_ && endRun(found[std::size_t(n)])) ++n;
  return n;
}

bool CallParser::endWord(Found& found) {
  word_[std::size_t(length_)] = '\0';
  const bool overlong = overlong_;
  length_ = 0;
  overlong_ = false;
  const bool wasAfterDe = afterDe_;
  afterDe_ = false;
  if (sinceCq_ < 1000) ++sinceCq_;
  const bool call = !overlong && PlausibleCall(word_.data());
  if (call && wasAfterDe) {
    running_ = true;
    runForms_ = 0;
    // "de" itself was counted: the CQ lies within the words before it.
    runCq_ = sinceCq_ <= kCqReachWords;
    // One CQ marks one run; the next needs a fresh CQ.
    sinceCq_ = 1000;
  } else if (!(call && running_ && inRun(word_))) {
    // The word that closes a run is not read itself, even if it is a call.
    const bool told = running_ && endRun(found);
    if (!overlong && std::strcmp(word_.data(), "CQ") == 0) sinceCq_ = 0;
    if (!overlong && std::strcmp(word_.data(), "DE") == 0) afterDe_ = true;
    return told;
  }
  bool known = false;
  for (int i = 0; i < runForms_; ++i) known |= Same(run_[std::size_t(i)], word_);
  // Forms past the fourth are still counted by read, but do not widen what inRun accepts.
  if (!known && runForms_ < kRunForms) run_[std::size_t(runForms_++)] = word_;
  return read(word_, found);
}

bool CallParser::inRun(const Word& call) const {
  for (int i = 0; i < runForms_; ++i) {
    const Word& form = run_[std::size_t(i)];
    if (Same(form, call) || OneLetterOff(form.data(), call.data())) return true;
  }
  return false;
}

CallParser::Reading* CallParser::find(const Word& call) {
  for (int i = 0; i < readingCount_; ++i) {
    if (Same(readings_[std::size_t(i)].call, call)) return &readings_[std::size_t(i)];
  }
  return nullptr;
}

CallParser::Reading& CallParser::reading(const Word& call) {
  if (Reading* r = find(call)) return *r;
  Reading& r = readings_[std::size_t(readingNext_)];
  readingNext_ = (readingNext_ + 1) % kReadings;
  if (readingCount_ < kReadings) ++readingCount_;
  r = Reading{call, 0, false};
  return r;
}

bool CallParser::read(const Word& call, Found& found) {
  Reading& r = reading(call);
  ++r.reads;
  if (r.reads == 2) {
    bool kept = false;
    for (int i = 0; i < confirmedCount_; ++i) kept |= Same(confirmed_[std::size_t(i)], call);
    if (!kept) {
      confirmed_[std::size_t(confirmedNext_)] = call;
      confirmedNext_ = (confirmedNext_ + 1) % kConfirmed;
      if (confirmedCount_ < kConfirmed) ++confirmedCount_;
    }
  }
  if (r.told || r.reads < 2 || !leads(r)) return false;
  tell(r, found);
  return true;
}

bool CallParser::endRun(Found& found) {
  running_ = false;
  Reading* best = nullptr;
  for (int i = 0; i < runForms_; ++i) {
    Reading* r = find(run_[std::size_t(i)]);
    // A reading may be gone, its slot reused by a newer call. On equal counts the earlier form
    // stays.
    if (r && (!best || r->reads > best->reads)) best = r;
  }
  if (!best || best->told || !leads(*best)) return false;
  // Read once, against a reading confirmed here before: a garbled copy.
  if (best->reads < 2 && confirmedVariant(best->call)) return false;
  tell(*best, found);
  return true;
}

bool CallParser::leads(const Reading& r) const {
  // A tie holds both back: Q5GHN and Q5GHI read once each tell neither.
  for (int i = 0; i < readingCount_; ++i) {
    const Reading& other = readings_[std::size_t(i)];
    if (&other != &r && other.reads >= r.reads && OneLetterOff(other.call.data(), r.call.data()))
      return false;
  }
  return true;
}

bool CallParser::confirmedVariant(const Word& call) const {
  for (int i = 0; i < confirmedCount_; ++i) {
    if (OneLetterOff(confirmed_[std::size_t(i)].data(), call.data())) return true;
  }
  return false;
}

void CallParser::tell(Reading& r, Found& found) {
  r.told = true;
  found.call = r.call;
  found.cq = runCq_;
}

}  // namespace dsp
