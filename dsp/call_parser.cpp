#include "call_parser.h"

#include <cctype>
#include <cstring>

namespace dsp {

namespace {
// A CQ call ends with "de CALL" within a few words ("CQ CQ CQ de ...",
// "CQ DX de ...", "CQ CQ pse k de ...").
constexpr int kCqReachWords = 8;

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

bool CallParser::PlausibleCall(const char* word) {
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

void CallParser::newOver() {
  toldCount_ = toldNext_ = 0;
  afterDe_ = false;
  sinceCq_ = 1000;
}

bool CallParser::pushByte(std::uint8_t byte, Found& found) {
  const char c = char(std::toupper(byte));
  if (IsAlnum(c) || (c == '/' && length_ > 0)) {
    if (length_ < kMaxWord - 1) {
      word_[std::size_t(length_++)] = c;
    } else {
      overlong_ = true;
    }
    return false;
  }
  if (length_ == 0 && !overlong_) return false;
  return endWord(found);
}

bool CallParser::endWord(Found& found) {
  word_[std::size_t(length_)] = '\0';
  const bool overlong = overlong_;
  length_ = 0;
  overlong_ = false;
  const bool wasAfterDe = afterDe_;
  afterDe_ = false;
  if (sinceCq_ < 1000) ++sinceCq_;
  if (overlong) return false;
  if (std::strcmp(word_.data(), "CQ") == 0) {
    sinceCq_ = 0;
    return false;
  }
  if (std::strcmp(word_.data(), "DE") == 0) {
    afterDe_ = true;
    return false;
  }
  if (!wasAfterDe || !PlausibleCall(word_.data())) return false;
  for (int i = 0; i < toldCount_; ++i)
    if (std::strcmp(told_[std::size_t(i)].data(), word_.data()) == 0) return false;
  told_[std::size_t(toldNext_)] = word_;
  toldNext_ = (toldNext_ + 1) % kRemembered;
  if (toldCount_ < kRemembered) ++toldCount_;
  found.call = word_;
  // "de" itself was counted: the CQ lies within the words before it.
  found.cq = sinceCq_ <= kCqReachWords;
  sinceCq_ = 1000;
  return true;
}

}  // namespace dsp
