#pragma once
// The 1000-byte transmit ring, positions 1..1000, and the call-sign block.
#include <array>
#include <cstdint>
#include <string_view>

namespace modem {

class TransmitRing {
 public:
  static constexpr int kSize = 1000;
  static constexpr int kMaxWaiting = kSize - 1;
  // The longest call sign the modem is given: its block of n + 2 bytes has
  // always fitted the ring.
  static constexpr int kMaxCallLen = kSize - 3;

  int TxReadPos = 1;
  int TxWritePos = 1;

  std::uint8_t& At(int pos) { return bytes_[pos]; }
  std::uint8_t At(int pos) const { return bytes_[pos]; }

  bool Empty() const { return TxReadPos == TxWritePos; }
  int TxWaiting() const {
    return TxWritePos >= TxReadPos ? TxWritePos - TxReadPos : TxWritePos + kSize - TxReadPos;
  }
  int Free() const { return kMaxWaiting - TxWaiting(); }

  // Refuses the byte (and returns false) when 999 bytes wait: a full ring
  // must not lap the reader and lose its text.
  bool AppendTx(std::uint8_t b) {
    if (TxWaiting() >= kMaxWaiting) return false;
    bytes_[TxWritePos] = b;
    TxWritePos = Next(TxWritePos);
    return true;
  }
  void DiscardTx() { TxWritePos = TxReadPos; }
  std::uint8_t TakeNext() {
    const std::uint8_t b = bytes_[TxReadPos];
    TxReadPos = Next(TxReadPos);
    return b;
  }

  static int Next(int pos) { return pos >= kSize ? 1 : pos + 1; }

 private:
  std::array<std::uint8_t, kSize + 1> bytes_{};  // index 0 unused
};

// The call-sign upload's bytes: the call at 1..n, 0x00 at n + 1 and 0xFF at
// n + 2 (an empty call: 0xFF, 0x00). Kept apart from the transmit ring, so
// that text queued before the modem fetches the upload is neither sent as the
// call sign nor lost.
class CallSignBlock {
 public:
  // Returns n, the call cut to TransmitRing::kMaxCallLen.
  int Lay(std::string_view call) {
    if (call.size() > static_cast<std::size_t>(TransmitRing::kMaxCallLen)) {
      call = call.substr(0, TransmitRing::kMaxCallLen);
    }
    n_ = static_cast<int>(call.size());
    for (int i = 0; i < n_; ++i) bytes_[1 + i] = static_cast<std::uint8_t>(call[i]);
    if (n_ == 0) {
      bytes_[1] = 0xFF;
      bytes_[2] = 0x00;
    } else {
      bytes_[n_ + 1] = 0x00;
      bytes_[n_ + 2] = 0xFF;
    }
    return n_;
  }
  std::uint8_t At(int pos) const { return bytes_[pos]; }
  int Length() const { return n_ + 2; }

 private:
  std::array<std::uint8_t, TransmitRing::kSize + 1> bytes_{};  // index 0 unused
  int n_ = 0;
};

}  // namespace modem
