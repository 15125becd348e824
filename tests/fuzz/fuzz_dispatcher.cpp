// libFuzzer target: the receive dispatcher and the poll replies, driven by a
// script of received blocks and operator actions. The same script runs on a
// second link that gets every received byte as a block of its own; both must
// show and write the same and end in the same state.
//
// Input: byte 0 picks the firmware (bit 0) and the folder of coefficient
// files (bits 1-2). Then steps: a byte below 0x80 is a received block of that
// many following bytes; 0x80 and above is an operator action (low 4 bits).
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>

#include "modem_link.h"

namespace {

namespace fs = std::filesystem;

// Folders of coefficient files: well formed, missing, malformed, mixed.
class Stations {
 public:
  Stations() {
    std::string pattern = (fs::temp_directory_path() / "zarn-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    const char* names[] = {"good", "missing", "broken", "mixed"};
    for (int i = 0; i < 4; ++i) {
      dirs_[i] = root_ / names[i];
      fs::create_directory(dirs_[i]);
    }
    Write(dirs_[0], "dez16.inc", "1.0\r\n-0.5\r\n");
    Write(dirs_[0], "dez31.inc", "0.1\r\n1e-400\r\n\r\n");
    Write(dirs_[0], "dez62.inc", " 2 ; gain\n3\r\n");
    Write(dirs_[0], "dez124.inc", "1e39\r\n-2.5E1\x1A" "junk");
    Write(dirs_[2], "dez16.inc", "1\r\nabc\r\n");
    Write(dirs_[2], "dez31.inc", "0,5\r\n");
    Write(dirs_[2], "dez62.inc", "--1\r\n");
    Write(dirs_[2], "dez124.inc", ".\r\n");
    Write(dirs_[3], "dez16.inc", "1.0\r\n");
    Write(dirs_[3], "dez62.inc", "x\r\n");
  }
  ~Stations() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& Dir(int i) const { return dirs_[i & 3]; }

 private:
  static void Write(const fs::path& dir, const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  fs::path root_;
  std::array<fs::path, 4> dirs_;
};

const Stations& Files() {
  static const Stations stations;
  return stations;
}

// Both fakes feed one running hash, so the order of shown and written counts.
class Trace {
 public:
  void Add(char kind, std::uint32_t value) {
    hash_ = (hash_ ^ static_cast<std::uint8_t>(kind)) * 0x100000001B3ull;
    hash_ = (hash_ ^ value) * 0x100000001B3ull;
    ++events_;
  }
  bool operator==(const Trace&) const = default;

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  std::uint64_t events_ = 0;
};

class FuzzDisplay final : public modem::LinkDisplay {
 public:
  explicit FuzzDisplay(Trace& trace) : trace_(trace) {}
  void ShowTxWaiting(int waiting) override {
    if (waiting < 0 || waiting > modem::TransmitRing::kMaxWaiting) __builtin_trap();
  }
  void ShowRxByte(std::uint8_t b) override {
    if (b == 0) __builtin_trap();  // a zero outside a frame always opens an escape
    trace_.Add('r', b);
  }
  void ShowStatus(std::uint8_t hi, std::uint8_t lo, std::uint8_t flags) override {
    trace_.Add('s', static_cast<std::uint32_t>(hi << 16 | lo << 8 | flags));
  }
  void ShowIdent(std::uint8_t code) override { trace_.Add('i', code); }
  std::int32_t* SpectrumInput() override { return spectrum_.data(); }
  void DrawSpectrum() override {
    for (auto v : spectrum_) trace_.Add('f', static_cast<std::uint32_t>(v));
  }
  void DrawScopeSample(std::uint8_t b) override { trace_.Add('c', b); }
  void OverEnded() override { trace_.Add('o', 0); }
  void ShowFileError(const std::string& text) override { trace_.Add('e', static_cast<std::uint32_t>(text.size())); }

 private:
  Trace& trace_;
  std::array<std::int32_t, modem::kSpectrumBins> spectrum_{};
};

// Records; a pause never spins here.
class FuzzPort final : public modem::LinkPort {
 public:
  explicit FuzzPort(Trace& trace) : trace_(trace) {}
  void SendByte(std::uint8_t b) override { trace_.Add('w', b); }
  void LinkPause(int steps) override {
    if (steps != modem::kShortPause && steps != modem::kLongPause) __builtin_trap();
    trace_.Add('p', static_cast<std::uint32_t>(steps));
  }

 private:
  Trace& trace_;
};

struct Station {
  Station(modem::LinkProfile profile, const fs::path& dir) : display(trace), port(trace), link(display, port, profile) {
    link.WorkDir = dir;
  }
  Trace trace;
  FuzzDisplay display;
  FuzzPort port;
  modem::ModemLink link;
};

void CheckInvariants(const modem::ModemLink& l) {
  const auto& ring = l.TxRing;
  if (ring.TxReadPos < 1 || ring.TxReadPos > modem::TransmitRing::kSize) __builtin_trap();
  if (ring.TxWritePos < 1 || ring.TxWritePos > modem::TransmitRing::kSize) __builtin_trap();
  if (l.FrameKind != 0 && l.FrameKind != modem::escStatus && l.FrameKind != modem::escIdent &&
      l.FrameKind != modem::escSpectrum)
    __builtin_trap();
  if (l.FrameKind != 0 && !l.InEscape) __builtin_trap();
  if (l.FrameCount < 0 || l.FrameCount > modem::kSpectrumBins) __builtin_trap();
  if (l.CallLen < 0 || l.CallLen > modem::TransmitRing::kMaxCallLen) __builtin_trap();
}

void CheckSame(const Station& a, const Station& b) {
  const auto& x = a.link;
  const auto& y = b.link;
  if (!(a.trace == b.trace)) __builtin_trap();
  if (x.InEscape != y.InEscape || x.FrameKind != y.FrameKind || x.PendingCommand != y.PendingCommand ||
      x.TxRing.TxReadPos != y.TxRing.TxReadPos || x.TxRing.TxWritePos != y.TxRing.TxWritePos ||
      x.CqPending != y.CqPending || x.OverPending != y.OverPending)
    __builtin_trap();
}

// One operator action, as the consoles' handlers perform it.
void Act(modem::ModemLink& l, std::uint8_t op, const std::uint8_t* arg, std::size_t argSize) {
  auto at = [&](std::size_t i) -> std::uint8_t { return i < argSize ? arg[i] : 0; };
  switch (op & 0x0F) {
    case 0: l.AppendTx(at(0)); break;
    case 1:
      for (int i = 0; i < 1 + at(0) * 4; ++i) l.AppendTx(static_cast<std::uint8_t>('a' + i % 26));
      break;
    case 2: l.DiscardTx(); break;
    case 3: l.PendSetFreq(at(0) << 8 | at(1)); break;
    case 4: l.Timer1Timer(); break;
    case 5: l.Muted = !l.Muted; break;
    case 6: l.PendingCommand = at(0); break;  // handlers store codes directly
    case 7: {
      // The call-sign writers: the block, then the upload is pended.
      const std::string call(static_cast<std::size_t>(at(0)) * 5, static_cast<char>('A' + at(1) % 26));
      l.LayCallSign(call);
      l.PendingCommand = (at(1) & 1) ? modem::cmdLoadCall : modem::cmdLoadCallStart;
      break;
    }
    case 8: l.CqPending = true; break;
    case 9: l.OverPending = true; break;
    case 10: l.NfLevel = at(0) | at(1) << 8; break;
    case 11: l.PendingCommand = static_cast<std::uint8_t>(modem::cmdModePsk16 + at(0) % 15); break;
    default: break;
  }
}

std::size_t ArgSize(std::uint8_t op) {
  switch (op & 0x0F) {
    case 0: case 1: case 6: case 11: return 1;
    case 3: case 7: case 10: return 2;
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto profile = (data[0] & 1) ? modem::LinkProfile::SingleMode() : modem::LinkProfile::MultiMode();
  const fs::path& dir = Files().Dir(data[0] >> 1);
  Station whole(profile, dir);
  Station bytewise(profile, dir);

  std::size_t i = 1;
  while (i < size) {
    const std::uint8_t step = data[i++];
    if (step < 0x80) {
      const std::size_t n = std::min<std::size_t>(step, size - i);
      whole.link.ReceiveBlock(data + i, static_cast<int>(n));
      for (std::size_t k = 0; k < n; ++k) bytewise.link.ReceiveBlock(data + i + k, 1);
      i += n;
    } else {
      const std::size_t n = std::min(ArgSize(step), size - i);
      Act(whole.link, step, data + i, n);
      Act(bytewise.link, step, data + i, n);
      i += n;
    }
    CheckInvariants(whole.link);
    CheckSame(whole, bytewise);
  }
  return 0;
}
