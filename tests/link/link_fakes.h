#pragma once
// Recording stand-ins for the window and the serial port, so a test can
// compare what the link showed and wrote against a compact text.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "modem_link.h"

namespace linktest {

inline std::string Hex(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Events as "rx h", "status 0F A0 88", "ident 05", "spectrum", "scope 07",
// "over-ended", "file-error ...", "txwaiting 3", joined by ", ".
class FakeDisplay final : public modem::LinkDisplay {
 public:
  bool logTxWaiting = true;
  std::string* timeline = nullptr;  // also receives every event, in order
  std::array<std::int32_t, modem::kSpectrumBins> spectrum{};

  void ShowTxWaiting(int waiting) override {
    if (logTxWaiting) Add("txwaiting " + std::to_string(waiting));
  }
  void ShowRxByte(std::uint8_t b) override {
    Add(b > 0x20 && b < 0x7F ? std::string("rx ") + static_cast<char>(b) : "rx " + Hex(b));
  }
  void ShowStatus(std::uint8_t hi, std::uint8_t lo, std::uint8_t flags) override {
    Add("status " + Hex(hi) + " " + Hex(lo) + " " + Hex(flags));
  }
  void ShowIdent(std::uint8_t code) override { Add("ident " + Hex(code)); }
  std::int32_t* SpectrumInput() override { return spectrum.data(); }
  void DrawSpectrum() override { Add("spectrum"); }
  void DrawScopeSample(std::uint8_t b) override { Add("scope " + Hex(b)); }
  void OverEnded() override { Add("over-ended"); }
  void ShowFileError(const std::string& text) override { Add("file-error " + text); }

  const std::string& log() const { return log_; }
  void clear() { log_.clear(); }

 private:
  void Add(const std::string& event) {
    if (!log_.empty()) log_ += ", ";
    log_ += event;
    if (timeline) *timeline += (timeline->empty() ? "" : ", ") + event;
  }
  std::string log_;
};

// Written bytes in hex and pauses as "P<steps>", joined by blanks.
class FakePort final : public modem::LinkPort {
 public:
  std::string* timeline = nullptr;  // also receives every token, in order
  void SendByte(std::uint8_t b) override { Add(Hex(b)); }
  void LinkPause(int steps) override { Add("P" + std::to_string(steps)); }

  const std::string& log() const { return log_; }
  void clear() { log_.clear(); }

 private:
  void Add(const std::string& token) {
    if (!log_.empty()) log_ += ' ';
    log_ += token;
    if (timeline) *timeline += (timeline->empty() ? "out " : ", out ") + token;
  }
  std::string log_;
};

using Bytes = std::vector<std::uint8_t>;

// Bytes from a compact text: hex pairs and 'quoted text', blank separated,
// e.g. S("'hi' 00 07 'j'").
inline Bytes S(std::string_view text) {
  Bytes out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(static_cast<std::uint8_t>(text[k]));
      i = end + 1;
    } else {
      out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

template <typename... More>
Bytes Cat(Bytes first, const More&... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

// A link with its fakes, fed whole blocks.
struct Rig {
  explicit Rig(modem::LinkProfile profile = modem::LinkProfile::MultiMode()) : link(display, port, profile) {}
  void Feed(const Bytes& bytes) { link.ReceiveBlock(bytes.data(), static_cast<int>(bytes.size())); }

  FakeDisplay display;
  FakePort port;
  modem::ModemLink link;
};

}  // namespace linktest
