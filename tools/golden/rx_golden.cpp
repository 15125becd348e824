// rx_golden: runs the receiver over some forty fixed signals (every rate,
// BPSK and QPSK with short and long codes, near threshold and well over,
// steady and fading, two seeds, a drifting station, a retune and a mode
// change mid-run) fed in irregular blocks, and records everything it puts
// out: the text, every scope byte, and DCD and the carrier's exact bits
// every 256 samples. Prints a digest per point; writes the traces to a
// directory, and compares the digests with a listing saved before.
//
//   rx_golden [--out DIR] [--save FILE] [--check FILE] [--jobs N] [--only NAME]
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "receiver.h"
#include "transmitter.h"

namespace {

constexpr const char* kText =
    "cq cq de ab1cde ab1cde pse k. the quick brown fox jumps over the lazy dog 0123456789 ";

struct Event {
  double seconds;
  std::function<void(dsp::Receiver&)> act;
};

struct Point {
  std::string name;
  dsp::Mode sent;        // the station's mode
  dsp::Mode listening;   // the receiver's at the start
  double snrDb = 0;
  dsp::Fading fading = dsp::Fading::None;
  double offsetHz = 12, ppm = 100, driftHzPerSecond = 0;
  std::uint64_t seed = 1;
  bool afc = true, squelch = true, hard = false;
  std::vector<Event> events;
};

// SNR (dB in 3 kHz) near where each mode starts to lose characters.
double Threshold(const dsp::Mode& mode) {
  const double rateDb = 10 * std::log10(dsp::Info(mode.rate).baud() / 31.25);
  const double base = mode.modulation == dsp::Modulation::Bpsk ? -12.5 : (mode.constraintLength >= 9 ? -14.5 : -14.0);
  return base + rateDb;
}

std::string ModeName(const dsp::Mode& m) {
  std::string s = m.modulation == dsp::Modulation::Bpsk ? "BPSK" : "QPSK";
  s += std::string(dsp::Info(m.rate).name).substr(3);
  if (m.modulation == dsp::Modulation::Qpsk) s += "K" + std::to_string(m.constraintLength);
  return s;
}

Point Make(std::string name, const dsp::Mode& sent, const dsp::Mode& listening, double snrDb) {
  Point p;
  p.name = std::move(name);
  p.sent = sent;
  p.listening = listening;
  p.snrDb = snrDb;
  return p;
}

std::vector<Point> Points() {
  std::vector<Point> points;
  int r = 0;
  for (const dsp::RateInfo& info : dsp::kRates) {
    int m = 0;
    for (const auto& [mod, k] : {std::pair{dsp::Modulation::Bpsk, 5}, {dsp::Modulation::Qpsk, 5},
                                 {dsp::Modulation::Qpsk, 9}}) {
      const dsp::Mode mode{info.rate, mod, k, false};
      // Two points a mode, near threshold and well over; the path and the
      // seed alternate across modes and rates, so every pairing comes up.
      for (int j = 0; j < 2; ++j) {
        const bool over = j == 1, fading = (m + j) % 2 == 1;
        Point p = Make("", mode, mode, Threshold(mode) + (over ? 6.0 : 0.0));
        p.seed = std::uint64_t(1 + (r + j) % 2);
        p.fading = fading ? dsp::Fading::Moderate : dsp::Fading::None;
        p.name = ModeName(mode) + (over ? "+6" : "+0") + (fading ? "ccir" : "flat") + "s" + std::to_string(p.seed);
        points.push_back(std::move(p));
      }
      ++m;
    }
    ++r;
  }
  const dsp::Mode bpsk31{}, qpsk31{dsp::Rate::Psk31, dsp::Modulation::Qpsk, 5, false};
  Point p = Make("BPSK31drift", bpsk31, bpsk31, -9.0);
  p.driftHzPerSecond = 1.0;
  points.push_back(p);
  p = Make("QPSK31drift", qpsk31, qpsk31, -8.0);
  p.driftHzPerSecond = 0.5;
  points.push_back(p);
  for (const dsp::Mode& mode : {bpsk31, qpsk31}) {
    // Clicked 1000 Hz away onto nothing, then back.
    p = Make(ModeName(mode) + "retune", mode, mode, -4.0);
    p.events = {{6.0, [](dsp::Receiver& rx) { rx.setCarrier(2000); }},
                {9.0, [](dsp::Receiver& rx) { rx.setCarrier(1000); }}};
    points.push_back(p);
  }
  p = Make("modechange", qpsk31, bpsk31, -6.0);
  p.events = {{5.0, [qpsk31](dsp::Receiver& rx) { rx.setMode(qpsk31); }}};
  points.push_back(p);
  p = Make("QPSK31hard", qpsk31, qpsk31, -8.0);
  p.hard = true;
  points.push_back(p);
  p = Make("BPSK31noafc", bpsk31, bpsk31, -8.0);
  p.afc = false;
  p.offsetHz = 3;
  points.push_back(p);
  p = Make("QPSK31nosquelch", qpsk31, qpsk31, -10.0);
  p.squelch = false;
  p.events = {{4.0, [](dsp::Receiver& rx) { rx.setAfc(false); }},
              {5.0, [](dsp::Receiver& rx) { rx.setAfc(true); }}};
  points.push_back(p);
  return points;
}

class Trace final : public dsp::ReceiverSink {
 public:
  void onText(std::uint8_t b) override { text_.push_back(char(b)); }
  void onScope(std::uint8_t b) override { scope_.push_back(char(b)); }
  void mark(long sample, const dsp::Receiver& rx) {
    char line[96];
    std::snprintf(line, sizeof line, "%ld d%d c%016llx s", sample, rx.dcd() ? 1 : 0,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(rx.carrier())));
    out_ += line;
    for (const char c : scope_) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", unsigned(std::uint8_t(c)));
      out_ += h;
    }
    out_ += " t";
    for (const char c : text_) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", unsigned(std::uint8_t(c)));
      out_ += h;
    }
    out_ += '\n';
    all_ += text_;
    scope_.clear();
    text_.clear();
  }
  const std::string& out() const { return out_; }
  const std::string& text() const { return all_; }

 private:
  std::string scope_, text_, out_, all_;
};

std::uint64_t Fnv(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : s) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
  return h;
}

struct Result {
  std::uint64_t digest = 0;
  std::string trace, text;
};

Result Run(const Point& p) {
  const double baud = dsp::Info(p.sent.rate).baud();
  std::string text;
  while (text.size() < std::size_t(3.0 * baud)) text += kText;
  text.resize(std::size_t(3.0 * baud));
  std::vector<float> signal = dsp::RenderText(p.sent, text, 1000.0, 255);
  signal.insert(signal.begin(), std::size_t(1.5 * dsp::kSampleRate), 0.0f);
  const std::size_t total = signal.size() + 3 * dsp::kSampleRate;

  dsp::Channel channel(p.seed);
  dsp::Station station;
  station.source = dsp::PlayBuffer(std::move(signal));
  station.offsetHz = p.offsetHz;
  station.ppm = p.ppm;
  station.fading = p.fading;
  station.driftHzPerSecond = p.driftHzPerSecond;
  channel.addStation(std::move(station));
  channel.setSnr(p.snrDb, dsp::TextPower(p.sent, 255));
  std::vector<float> audio(total);
  channel.process(audio);

  dsp::Receiver rx;
  rx.setMode(p.listening);
  rx.setCarrier(1000.0);
  rx.setAfc(p.afc);
  rx.setSquelch(p.squelch);
  rx.setHardDecisions(p.hard);
  Trace trace;
  std::size_t next = 0;
  std::uint32_t lcg = 12345u + std::uint32_t(p.seed);
  for (std::size_t at = 0; at < total;) {
    // Irregular blocks, cut at every multiple of 256 for the trace.
    lcg = lcg * 1664525u + 1013904223u;
    std::size_t n = 1 + (lcg >> 8) % 700;
    const std::size_t mark = (at / 256 + 1) * 256;
    n = std::min({n, mark - at, total - at});
    for (; next < p.events.size() && double(at) >= p.events[next].seconds * dsp::kSampleRate; ++next)
      p.events[next].act(rx);
    rx.process(std::span<const float>(audio).subspan(at, n), trace);
    at += n;
    if (at % 256 == 0) trace.mark(long(at), rx);
  }
  trace.mark(long(total), rx);
  return {Fnv(trace.out()), trace.out(), trace.text()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, save, check, only;
  unsigned jobs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--out") outDir = argv[i + 1];
    else if (a == "--save") save = argv[i + 1];
    else if (a == "--check") check = argv[i + 1];
    else if (a == "--jobs") jobs = unsigned(std::max(1, std::atoi(argv[i + 1])));
    else if (a == "--only") only = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: rx_golden [--out DIR] [--save FILE] [--check FILE] [--jobs N] [--only NAME]\n");
      return 2;
    }
  }
  std::vector<Point> points = Points();
  if (!only.empty()) std::erase_if(points, [&](const Point& p) { return p.name.find(only) == std::string::npos; });
  std::vector<Result> results(points.size());
  std::atomic<std::size_t> nextPoint{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = nextPoint++) < points.size();) results[i] = Run(points[i]);
    });
  for (auto& t : threads) t.join();

  std::map<std::string, std::string> expected;
  if (!check.empty()) {
    std::ifstream in(check);
    std::string name, digest;
    while (in >> name >> digest) expected[name] = digest;
  }
  std::ostringstream listing;
  int differ = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(results[i].digest));
    listing << points[i].name << ' ' << digest << '\n';
    const char* verdict = "";
    if (!check.empty()) {
      const auto it = expected.find(points[i].name);
      const bool same = it != expected.end() && it->second == digest;
      differ += same ? 0 : 1;
      verdict = same ? " same" : " DIFFERS";
    }
    std::string shown = results[i].text.substr(0, 40);
    for (char& c : shown)
      if (std::uint8_t(c) < 32 || std::uint8_t(c) > 126) c = '.';
    std::printf("%-22s %s%s  %s\n", points[i].name.c_str(), digest, verdict, shown.c_str());
    if (!outDir.empty()) std::ofstream(outDir + "/" + points[i].name + ".trace") << results[i].trace;
  }
  if (!save.empty()) std::ofstream(save) << listing.str();
  if (!check.empty()) std::printf(differ ? "%d points differ\n" : "all points identical\n", differ);
  return differ ? 1 : 0;
}
