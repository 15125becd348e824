#pragma once
// The band feed: the band decoder's events as lines of JSON (docs/band-feed.md),
// fanned out to any number of readers, each with a bounded queue of its own.
// No sockets here: a server takes each reader's pending bytes as its
// connection can carry them and says how many went.
//
// A reader that falls behind loses whole lines, never the modem's time; once
// its queue has room again it is told how many, and its view of the main
// receiver, the open channels and the calls heard is brought back up to date.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "band_decoder.h"

namespace softmodem {

class BandFeed final : public dsp::BandSink {
 public:
  static constexpr std::size_t kQueueBytes = 256 * 1024;
  static constexpr double kTextGatherS = 0.25;
  static constexpr double kMainEveryS = 0.25;
  static constexpr double kMainMoveHz = 0.5;        // smaller moves of the main carrier are not told
  static constexpr std::size_t kCallsKept = 32;     // the latest calls, told to a reader that comes late
  static constexpr double kCallsKeptSeconds = 600;  // if heard no longer ago than this

  // decoding: false when only the waterfall is served.
  explicit BandFeed(bool decoding = true, std::size_t queueBytes = kQueueBytes);

  // A new reader, with hello, main, the open channels and the latest calls
  // heard queued for it.
  int attach();
  void detach(int reader);
  // Bytes queued for a reader, oldest first; consumed() drops those sent.
  std::string_view pending(int reader) const;
  void consumed(int reader, std::size_t bytes);

  // Seconds of received audio; sends gathered text and a moved main when due.
  void setClock(double seconds);
  void setMain(double hz, const dsp::Mode& mode);

  void onOpen(const dsp::BandChannel& channel) override;
  void onUpdate(const dsp::BandChannel& channel) override;
  void onText(int channel, std::uint8_t byte) override;
  void onClose(int channel) override;
  void onCall(const dsp::CallHeard& call) override;
  void onWaterfall(std::span<const std::uint8_t> line) override;

 private:
  struct Open {
    dsp::BandChannel channel;
    std::string text;  // gathered, not yet sent
    double textSince = 0;
  };
  struct Reader {
    int id = 0;
    std::string queue;
    std::size_t head = 0;     // bytes of queue already sent
    std::size_t lost = 0;     // lines dropped since the last `lost`
    std::vector<int> known;   // channels this reader was told are open
    std::uint64_t calls = 0;  // the first call heard that it has not been sent
  };
  struct Heard {
    dsp::CallHeard call;
    double t = 0;
  };

  Open* find(int channel);
  Reader* reader(int id);
  const Reader* reader(int id) const;
  void flushText(Open& open);
  void sendMain();
  // Line builders: each leaves one line in `out`.
  void mainLine(std::string& out) const;
  void channelLine(std::string& out, const char* type, const dsp::BandChannel& channel) const;
  void closeLine(std::string& out, int channel) const;
  static void callLine(std::string& out, const Heard& heard);
  // Queues the kept calls from `from` on that a reader has not been sent,
  // leaving out those heard too long ago to say who is on the band now.
  void sendCalls(Reader& r, std::uint64_t from, std::string& out);
  // Queues line_ for every reader, or for one (false when it was lost).
  void broadcast();
  bool queue(Reader& r);
  bool append(Reader& r, std::string_view line);
  // Tells a reader that lost lines how many, and what it needs to know again.
  void recover(Reader& r);

  const bool decoding_;
  const std::size_t capacity_;
  std::vector<Reader> readers_;
  std::vector<Open> open_;
  std::array<Heard, kCallsKept> calls_{};  // a ring: call n is at n % kCallsKept
  std::uint64_t callsHeard_ = 0;
  int nextReader_ = 1;
  double now_ = 0;

  bool haveMain_ = false;
  bool mainDue_ = false;
  double mainHz_ = 0;
  dsp::Mode mainMode_{};
  double sentHz_ = 0;
  dsp::Mode sentMode_{};
  double sentAt_ = -1e9;

  std::string line_;
  std::string news_;
};

}  // namespace softmodem
