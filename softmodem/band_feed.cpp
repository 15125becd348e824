/*
 * Turns the band decoder's events into lines of JSON and queues them for each attached reader. An
 * event's line is built once in line_, then queue() offers it to the readers one by one and counts
 * it as lost where there is no room. Received text gathers per channel until it is old or long
 * enough, or until a call or close must follow it, so setClock has to be called regularly. A
 * reader that lost lines is caught up by recover(), which builds its lines in news_ because line_
 * still holds the event being sent. Nothing here locks, so the caller must keep calls from
 * overlapping.
 */
#include "band_feed.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace softmodem {

namespace {

constexpr int kVersion = 1;
constexpr std::size_t kTextFlushBytes = 256;  // a long burst goes out before its 250 ms

// Two BPSK modes that differ only in constraintLength count as the same, in line with ModeFields,
// which writes k for QPSK only.
bool SameMode(const dsp::Mode& a, const dsp::Mode& b) {
  return a.rate == b.rate && a.modulation == b.modulation &&
         (a.modulation == dsp::Modulation::Bpsk || a.constraintLength == b.constraintLength);
}

// Fixed-point without the locale (Qt sets the user's at start) and without
// trailing zeros.
void Number(std::string& out, double v, int decimals) {
  // JSON has no form for NaN or infinity, so they go out as 0.
  if (!std::isfinite(v)) v = 0;
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  // The test for a point protects whole numbers: without it "100" would shrink to "1". With two
  // decimals 14070.50 becomes "14070.5" and 3.00 becomes "3".
  if (s.find('.') != std::string_view::npos) {
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
  }
  // A small negative such as -0.001 at two decimals prints as "-0.00" and has been trimmed to "-0"
  // by now.
  if (s == "-0") s = "0";
  out += s;
}

void Integer(std::string& out, long long v) {
  char buf[24];
  // The longest 64-bit value takes 20 characters, so the buffer cannot run out and ec needs no
  // check.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// 8-bit text taken as Latin-1, as a JSON string.
void Latin1String(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    // char may be signed; as an unsigned byte the ranges below compare correctly and b >> 4 stays
    // a valid index.
    const auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (b < 0x20 || (b >= 0x7f && b < 0xa0)) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b < 0x80) {
      out += c;
    } else {
      // Latin-1 from 0xa0 up becomes two bytes of UTF-8: 0xe9 gives 0xc3 0xa9.
      out += static_cast<char>(0xc0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  out += '"';
}

void Base64(std::string& out, std::span<const std::uint8_t> data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain here and are padded to a full group of four characters: a single 0xff
  // becomes "/w==".
  if (const std::size_t left = data.size() - i; left > 0) {
    const unsigned v = unsigned(data[i]) << 16 | (left > 1 ? unsigned(data[i + 1]) << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// "mode":"QPSK31","k":5 (k for QPSK only).
void ModeFields(std::string& out, const dsp::Mode& mode) {
  // Starts with a comma, as Time does, so a member must already stand before it in the object.
  out += ",\"mode\":\"";
  out += mode.modulation == dsp::Modulation::Qpsk ? 'Q' : 'B';
  out += dsp::Info(mode.rate).name;
  out += '"';
  if (mode.modulation == dsp::Modulation::Qpsk) {
    out += ",\"k\":";
    Integer(out, mode.constraintLength);
  }
}

void Time(std::string& out, double t) {
  out += ",\"t\":";
  Number(out, t, 4);
}

}  // namespace

BandFeed::BandFeed(bool decoding, std::size_t queueBytes) : decoding_(decoding), capacity_(queueBytes) {
  open_.reserve(dsp::BandDecoder::kMaxChannels);
  readers_.reserve(8);
  line_.reserve(4096);
  news_.reserve(4096);
}

int BandFeed::attach() {
  Reader& r = readers_.emplace_back();
  r.id = nextReader_++;
  // consumed() leaves less than half the capacity of sent bytes in front, and append() allows a
  // full capacity of unsent ones, so one and a half times the capacity avoids regrowth.
  r.queue.reserve(capacity_ + capacity_ / 2);
  r.known.reserve(dsp::BandDecoder::kMaxChannels);

  line_ = "{\"type\":\"hello\",\"version\":";
  Integer(line_, kVersion);
  line_ += ",\"rate\":";
  Integer(line_, dsp::kSampleRate);
  line_ += ",\"waterfall\":{\"first_hz\":";
  Number(line_, dsp::BandDecoder::kWaterfallFirstHz, 7);
  line_ += ",\"bin_hz\":";
  Number(line_, dsp::BandDecoder::kWaterfallBinHz, 7);
  line_ += ",\"bins\":";
  Integer(line_, dsp::BandDecoder::kWaterfallBins);
  line_ += ",\"lines_per_second\":";
  Number(line_, dsp::BandDecoder::kWaterfallLinesPerSecond, 3);
  line_ += "},\"decoding\":";
  line_ += decoding_ ? "true" : "false";
  line_ += "}\n";
  append(r, line_);
  if (haveMain_) {
    mainLine(line_);
    append(r, line_);
  }
  for (const Open& o : open_) {
    channelLine(line_, "open", o.channel);
    if (append(r, line_)) r.known.push_back(o.channel.id);
  }
  sendCalls(r, 0, line_);
  return r.id;
}

void BandFeed::detach(int id) {
  std::erase_if(readers_, [id](const Reader& r) { return r.id == id; });
}

std::string_view BandFeed::pending(int id) const {
  const Reader* r = reader(id);
  if (!r) return {};
  // The view points into the reader's queue, so it must be used before the next event or
  // consumed() changes that queue.
  return std::string_view(r->queue).substr(r->head);
}

void BandFeed::consumed(int id, std::size_t bytes) {
  Reader* r = reader(id);
  if (!r) return;
  r->head = std::min(r->queue.size(), r->head + bytes);
  if (r->head == r->queue.size()) {
    r->queue.clear();
    r->head = 0;
  } else if (r->head >= capacity_ / 2) {
    // Sent bytes are moved out only once they reach half the capacity; smaller sends just advance
    // head, which saves shifting the queue each time.
    r->queue.erase(0, r->head);
    r->head = 0;
  }
  // Room may just have been made, so the reader can learn of its losses without waiting for the
  // next event.
  if (r->lost > 0) recover(*r);
}

void BandFeed::setClock(double seconds) {
  now_ = seconds;
  for (Open& o : open_) {
    if (!o.text.empty() && now_ - o.textSince >= kTextGatherS) flushText(o);
  }
  if (mainDue_ && now_ - sentAt_ >= kMainEveryS) sendMain();
}

void BandFeed::setMain(double hz, const dsp::Mode& mode) {
  mainHz_ = hz;
  mainMode_ = mode;
  if (!haveMain_) {
    haveMain_ = true;
    sendMain();
    return;
  }
  // Compared with what was last sent and not with the previous call, so slow drift adds up: steps
  // of 0.2 Hz are told at the third, 0.6 Hz away. A change that comes too soon stays due until
  // setClock sends it.
  if (!SameMode(mode, sentMode_) || std::abs(hz - sentHz_) >= kMainMoveHz) {
    mainDue_ = true;
    if (now_ - sentAt_ >= kMainEveryS) sendMain();
  }
}

void BandFeed::onOpen(const dsp::BandChannel& channel) {
  if (find(channel.id)) return;
  Open& o = open_.emplace_back();
  o.channel = channel;
  o.text.reserve(kTextFlushBytes);
  channelLine(line_, "open", channel);
  for (Reader& r : readers_) {
    if (queue(r)) r.known.push_back(channel.id);
  }
}

void BandFeed::onUpdate(const dsp::BandChannel& channel) {
  Open* o = find(channel.id);
  if (!o) return;
  o->channel = channel;
  channelLine(line_, "update", channel);
  broadcast();
}

void BandFeed::onText(int channel, std::uint8_t byte) {
  Open* o = find(channel);
  if (!o) return;
  // The time of the first byte starts the 250 ms wait and is also the time written in the text
  // line.
  if (o->text.empty()) o->textSince = now_;
  o->text += static_cast<char>(byte);
  if (o->text.size() >= kTextFlushBytes) flushText(*o);
}

void BandFeed::onClose(int channel) {
  Open* o = find(channel);
  if (!o) return;
  // Must come before the erase, which destroys the gathered text and makes o invalid.
  flushText(*o);
  std::erase_if(open_, [channel](const Open& x) { return x.channel.id == channel; });
  closeLine(line_, channel);
  for (Reader& r : readers_) {
    // A reader that lost the close keeps the id in known; that is how recover() later finds a
    // close to send.
    if (queue(r)) std::erase(r.known, channel);
  }
}

void BandFeed::onCall(const dsp::CallHeard& call) {
  // The text that held the call goes first.
  if (Open* o = find(call.channel)) flushText(*o);
  const Heard heard{call, now_};
  callLine(line_, heard);
  // Kept only after it is queued, so that a reader catching up on missed
  // calls on the way is not sent this one twice.
  for (Reader& r : readers_) {
    // calls moves on only for a reader that took the line; for the others sendCalls can still pick
    // the call up from the ring.
    if (queue(r)) r.calls = callsHeard_ + 1;
  }
  calls_[callsHeard_ % kCallsKept] = heard;
  ++callsHeard_;
}

void BandFeed::onWaterfall(std::span<const std::uint8_t> line) {
  if (readers_.empty()) return;
  line_ = "{\"type\":\"wf\"";
  Time(line_, now_);
  line_ += ",\"data\":\"";
  Base64(line_, line);
  line_ += "\"}\n";
  broadcast();
}

BandFeed::Open* BandFeed::find(int channel) {
  for (Open& o : open_) {
    if (o.channel.id == channel) return &o;
  }
  return nullptr;
}

BandFeed::Reader* BandFeed::reader(int id) {
  for (Reader& r : readers_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const BandFeed::Reader* BandFeed::reader(int id) const {
  for (const Reader& r : readers_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

void BandFeed::flushText(Open& o) {
  if (o.text.empty()) return;
  line_ = "{\"type\":\"text\",\"id\":";
  Integer(line_, o.channel.id);
  Time(line_, o.textSince);
  line_ += ",\"text\":";
  Latin1String(line_, o.text);
  line_ += "}\n";
  o.text.clear();
  broadcast();
}

void BandFeed::sendMain() {
  // Remembers what went out as the reference for setMain, even when some reader lost the line;
  // recover() repeats main for that one.
  sentHz_ = mainHz_;
  sentMode_ = mainMode_;
  sentAt_ = now_;
  mainDue_ = false;
  mainLine(line_);
  broadcast();
}

void BandFeed::mainLine(std::string& out) const {
  out = "{\"type\":\"main\",\"hz\":";
  Number(out, mainHz_, 2);
  ModeFields(out, mainMode_);
  out += "}\n";
}

void BandFeed::channelLine(std::string& out, const char* type, const dsp::BandChannel& channel) const {
  out = "{\"type\":\"";
  out += type;
  out += "\",\"id\":";
  Integer(out, channel.id);
  Time(out, now_);
  out += ",\"hz\":";
  Number(out, channel.hz, 2);
  ModeFields(out, channel.mode);
  out += ",\"snr\":";
  Number(out, channel.snrDb, 1);
  out += "}\n";
}

void BandFeed::closeLine(std::string& out, int channel) const {
  out = "{\"type\":\"close\",\"id\":";
  Integer(out, channel);
  Time(out, now_);
  out += "}\n";
}

void BandFeed::callLine(std::string& out, const Heard& heard) {
  const dsp::CallHeard& call = heard.call;
  // When no zero is found the whole array is the call, so a call that fills it needs no
  // terminator.
  const std::size_t length = std::find(call.call.begin(), call.call.end(), '\0') - call.call.begin();
  out = "{\"type\":\"call\"";
  Time(out, heard.t);
  out += ",\"call\":";
  Latin1String(out, std::string_view(call.call.data(), length));
  out += ",\"kind\":";
  out += call.kind == dsp::CallHeard::Kind::Cq ? "\"cq\"" : "\"de\"";
  out += ",\"id\":";
  Integer(out, call.channel);
  out += ",\"hz\":";
  Number(out, call.hz, 2);
  ModeFields(out, call.mode);
  out += ",\"snr\":";
  Number(out, call.snrDb, 1);
  out += "}\n";
}

void BandFeed::sendCalls(Reader& r, std::uint64_t from, std::string& out) {
  // After 40 calls the ring holds numbers 8 to 39, so a reader that asks from 5 starts at 8.
  const std::uint64_t oldest = callsHeard_ > kCallsKept ? callsHeard_ - kCallsKept : 0;
  for (std::uint64_t n = std::max(from, oldest); n < callsHeard_; ++n) {
    const Heard& heard = calls_[n % kCallsKept];
    if (now_ - heard.t > kCallsKeptSeconds) {
      // Marked as dealt with, so that an expired call is not looked at again at the next catch-up.
      r.calls = n + 1;
      continue;
    }
    callLine(out, heard);
    if (!append(r, out)) return;  // no room: tried again at its next catch-up, if any
    r.calls = n + 1;
  }
}

void BandFeed::broadcast() {
  for (Reader& r : readers_) queue(r);
}

bool BandFeed::queue(Reader& r) {
  // While losses are untold no new line is queued, so the reader sees the `lost` line before
  // anything that came after the gap.
  if (r.lost > 0) recover(r);
  if (r.lost == 0 && append(r, line_)) return true;
  ++r.lost;
  return false;
}

bool BandFeed::append(Reader& r, std::string_view line) {
  // Only unsent bytes count against the capacity, and a line goes in whole or not at all, so a
  // reader never gets half a line of JSON.
  if (r.queue.size() - r.head + line.size() > capacity_) return false;
  if (r.head > 0 && r.queue.size() + line.size() > r.queue.capacity()) {
    r.queue.erase(0, r.head);
    r.head = 0;
  }
  r.queue += line;
  return true;
}

void BandFeed::recover(Reader& r) {
  // Half the queue free: room for the news and then some, so that a reader
  // just keeping up does not get a `lost` for every other line.
  if (r.queue.size() - r.head > capacity_ / 2) return;
  std::string& news = news_;
  news = "{\"type\":\"lost\",\"lines\":";
  Integer(news, static_cast<long long>(r.lost));
  news += "}\n";
  r.lost = 0;
  append(r, news);
  if (haveMain_) {
    mainLine(news);
    append(r, news);
  }
  // Its channel list as it should be: closes it missed, opens it missed,
  // and where each known channel is now.
  for (std::size_t i = 0; i < r.known.size();) {
    if (!find(r.known[i])) {
      closeLine(news, r.known[i]);
      append(r, news);
      // The next id moves into place i, so i advances only when nothing was erased.
      r.known.erase(r.known.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (const Open& o : open_) {
    const bool known = std::find(r.known.begin(), r.known.end(), o.channel.id) != r.known.end();
    channelLine(news, known ? "update" : "open", o.channel);
    append(r, news);
    if (!known) r.known.push_back(o.channel.id);
  }
  // And the calls it missed that are still kept.
  sendCalls(r, r.calls, news);
}

}  // namespace softmodem
