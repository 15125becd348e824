// The band decoder on the test band: for each station whether it was found,
// the mode told, the CER against a lone receiver on the station alone, the
// time to its first character; then noise alone and a band of carriers.
//
//   band_table [--seeds N] [--noise-minutes M] [--write-docs DIR] [--trace]
//
// --trace: for each station, on stderr, when the search found it and when
// its channel's trials passed each mark on the way to naming its mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "band_decoder.h"
#include "band_lab.h"
#include "channel.h"
#include "receiver.h"
#include "text_metrics.h"

namespace {

// What is kept of one decoder channel. The frequency and mode are those at its opening, as later
// updates are ignored. text and times grow together, one time for each byte, and a firstTextAt of
// -1 means that nothing was printed.
struct Opened {
  int id = 0;
  double openedAt = 0, hz = 0, firstTextAt = -1;
  dsp::Mode mode{};
  std::string text;
  std::vector<double> times;  // when each character of text came
};

// When the first character of the station's own text came: the first of two
// printed in a row as they stand among its first words (junk printed before
// the station's text does not count).
double FirstRealAt(const std::string& sent, const std::string& text, const std::vector<double>& times) {
  // Ten characters hold "cq cq de " and the first letter of the call. If "xqcq" was printed, the
  // pairs "xq" and "qc" are not in it but "cq" is, so the result is the time of the third
  // character. Text shorter than two characters gives -1.
  const std::string start = sent.substr(0, 10);
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (start.find(text.substr(i, 2)) != std::string::npos) return times[i];
  return -1;
}

// Stores what the band decoder reports, for RunBand, Trace and Quiet to evaluate afterwards. Times
// come from the decoder's own clock, read through a reference, so the decoder must outlive the
// recorder.
class Recorder final : public dsp::BandSink {
 public:
  explicit Recorder(const dsp::BandDecoder& band) : band_(band) {}
  void onOpen(const dsp::BandChannel& c) override {
    Opened o;
    o.id = c.id, o.openedAt = band_.seconds(), o.hz = c.hz, o.mode = c.mode;
    // The entry is replaced as a whole, so an id that opened again would lose its earlier text.
    channels[c.id] = o;
  }
  void onUpdate(const dsp::BandChannel&) override {}
  void onText(int id, std::uint8_t byte) override {
    // The lookup creates an entry for an unknown id, which a later onOpen would overwrite. Text
    // therefore has to follow the opening of its channel.
    Opened& o = channels[id];
    if (o.firstTextAt < 0) o.firstTextAt = band_.seconds();
    o.text.push_back(char(byte));
    o.times.push_back(band_.seconds());
    ++textBytes;
  }
  void onClose(int) override {}
  void onCall(const dsp::CallHeard& call) override { calls.push_back(call); }
  void onWaterfall(std::span<const std::uint8_t>) override {}
  void onTrial(const dsp::BandTrial& trial) override {
    // Trials are kept just for Trace; without tracing the list stays empty and costs no memory.
    if (tracing) trials.push_back(trial);
  }
  std::map<int, Opened> channels;
  bool tracing = false;
  std::vector<dsp::BandTrial> trials;
  std::vector<dsp::CallHeard> calls;
  long textBytes = 0;

 private:
  const dsp::BandDecoder& band_;
};

// Gathers the text of a single receiver. The callback carries no time, so the caller must set now
// before each block, and all characters of that block get the same time.
class Collect final : public dsp::ReceiverSink {
 public:
  void onText(std::uint8_t byte) override {
    if (text.empty()) firstAt = now;
    text.push_back(char(byte));
    times.push_back(now);
  }
  void onScope(std::uint8_t) override {}
  std::string text;
  std::vector<double> times;
  double now = 0, firstAt = -1;
};

// The defaults stand for a receiver that printed nothing: a full error rate, and -1 for times that
// never came.
struct Alone {
  double cer = 1, firstAt = -1, firstRealAt = -1;
};

std::string Fixed(double v, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

// Swaps the first three letters of the rate's name for the modulation, so PSK31 becomes BPSK31, or
// QPSK31 K7 with that code.
std::string ModeName(const dsp::Mode& mode) {
  std::string name = dsp::Info(mode.rate).name;
  name.replace(0, 3, mode.modulation == dsp::Modulation::Bpsk ? "BPSK" : "QPSK");
  if (mode.modulation == dsp::Modulation::Qpsk) name += " K" + std::to_string(mode.constraintLength);
  return name;
}

// The constraint length is compared for QPSK alone, because BPSK modes carry one that has no
// bearing on them.
bool SameMode(const dsp::Mode& a, const dsp::Mode& b) {
  return a.rate == b.rate && a.modulation == b.modulation &&
         (a.modulation == dsp::Modulation::Bpsk || a.constraintLength == b.constraintLength);
}

// One station's scores in one run. The fields ending in After count seconds from the station's
// start, with -1 for never, so test for >= 0 before comparing them with a limit. The error rates
// start at 1, the value for nothing received.
struct StationResult {
  bool found = false, modeRight = false, callHeard = false;
  dsp::Mode told{};
  double modeAfter = -1, firstAfter = -1;
  double cer = 1, cerAlone = 1, cerAloneLess = 1, aloneFirstAfter = -1;
  double firstRealAfter = -1, aloneFirstRealAfter = -1;
  double cerInBand = 1;  // the lone receiver on the station among the others
  int channels = 0;
};

// One receiver in the station's mode on its carrier, from the start of the audio.
Alone Receive(const std::vector<float>& audio, const band::StationPlan& station, const std::string& sent) {
  dsp::Receiver rx;
  rx.setMode(station.mode);
  rx.setCarrier(station.hz);
  Collect sink;
  // The same 256-sample blocks as RunBand uses, so that the times of the lone receiver and of the
  // band decoder can be compared.
  for (std::size_t at = 0; at < audio.size(); at += 256) {
    const std::size_t n = std::min<std::size_t>(256, audio.size() - at);
    // The time is that of the block's end, set before processing because the characters arrive
    // during the call.
    sink.now = double(at + n) / dsp::kSampleRate;
    rx.process(std::span(audio).subspan(at, n), sink);
  }
  return {dsp::CharacterErrorRate(sent, sink.text), sink.firstAt, FirstRealAt(sent, sink.text, sink.times)};
}

// Renders the band again with the same seed but just station i, then receives it. The shift
// changes the station's level and leaves the noise as it was.
Alone AloneRun(const std::vector<band::StationPlan>& plan, std::uint64_t seed, int i, double shiftDb,
               const std::string& sent) {
  return Receive(band::Render(plan, seed, i, shiftDb).audio, plan[std::size_t(i)], sent);
}

// The result of one seed. stations is indexed like the plan; stray channels are those that matched
// no station in place and time.
struct Run {
  std::vector<StationResult> stations;
  double cpuSeconds = 0, audioSeconds = 0;
  int strayChannels = 0;
  long strayBytes = 0;
};

// Seconds from the station's start to the first trial line that meets `when`, or -1.
template <typename When>
double FirstLine(const std::vector<const dsp::BandTrial*>& lines, double start, When when) {
  // The trials must be in order of time, since the first match is returned. Line numbers count
  // from the start of the audio, hence the subtraction of the station's start.
  for (const dsp::BandTrial* t : lines)
    if (when(*t)) return double(t->line) / dsp::BandDecoder::kWaterfallLinesPerSecond - start;
  return -1;
}

// Where the time goes between a station's start and its channel opening:
// each try of a channel on it, the moments its trials passed each mark.
void Trace(const std::vector<band::StationPlan>& plan, const Recorder& rec, std::uint64_t seed) {
  constexpr double lps = dsp::BandDecoder::kWaterfallLinesPerSecond;
  // The order must match the code slots of the trials. Slot 0 of dcd and printed is BPSK and the
  // codes follow from 1, while codeErrors starts with the first code: K=7 is slot 2 in dcd and 1
  // in codeErrors.
  const auto codes = std::array{5, 7, 8, 9};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& s = plan[i];
    // Trials with the same start line belong to one try of a channel, so each try gets its own
    // trace line.
    std::map<long, std::vector<const dsp::BandTrial*>> tries;
    for (const auto& t : rec.trials) {
      const double at = double(t.line) / lps;
      if (at < s.startSeconds || at > s.startSeconds + 12) continue;
      // The tolerance is 0.6 of the symbol rate, but at least 8 Hz. At 31.25 Bd that is 18.75 Hz,
      // narrow enough to keep the stations at 1500 and 1560 Hz apart. The carrier is taken at the
      // trial's own time because it drifts.
      if (std::abs(band::CarrierAt(s, at) - t.hz) < std::max(0.6 * dsp::Info(s.mode.rate).baud(), 8.0))
        tries[t.startLine].push_back(&t);
    }
    int right = 0;
    for (std::size_t c = 0; c < codes.size(); ++c)
      if (s.mode.modulation == dsp::Modulation::Qpsk && codes[c] == s.mode.constraintLength) right = int(c) + 1;
    // Of the channels that opened near the carrier after the start, the earliest one counts. Its
    // times are repeated on the trace line of each try.
    double opened = -1, first = -1;
    for (const auto& [id, ch] : rec.channels)
      if (std::abs(band::CarrierAt(s, ch.openedAt) - ch.hz) < std::max(0.6 * dsp::Info(s.mode.rate).baud(), 8.0) &&
          ch.openedAt >= s.startSeconds && (opened < 0 || ch.openedAt - s.startSeconds < opened)) {
        opened = ch.openedAt - s.startSeconds;
        first = ch.firstTextAt < 0 ? -1 : ch.firstTextAt - s.startSeconds;
      }
    for (const auto& [startLine, lines] : tries) {
      const double st = s.startSeconds;
      // Negative when the try began before the station did, as the window above checks the time of
      // each trial and not its start line.
      const double found = double(startLine) / lps - st;
      const double odd = FirstLine(lines, st, [](auto& t) { return t.oddTurns >= 0.25f; });
      const double rev = FirstLine(lines, st, [](auto& t) { return t.reversalsSeen; });
      const double steady = FirstLine(lines, st, [](auto& t) { return t.steadySteps >= 0.2f; });
      const double dcd = FirstLine(lines, st, [&](auto& t) { return t.dcd[std::size_t(right)]; });
      const double printed = FirstLine(lines, st, [&](auto& t) { return t.printed[std::size_t(right)] > 0; });
      std::string parts;
      // Stays -1 for BPSK, where no code has to stand out from the rest.
      double clear = -1;
      if (right > 0) {
        const int r = right - 1;
        // The channel's own test of a code standing clear of the others.
        clear = FirstLine(lines, st, [&](auto& t) {
          // The station's code needs an error rate of at most 0.05 with each other code at least
          // 0.04 above it. With 0.02 for its own, a rival at 0.05 still blocks it and one at 0.08
          // does not.
          bool ok = t.codeErrors[std::size_t(r)] <= 0.05f;
          for (int c = 0; c < 4; ++c)
            if (c != r && t.codeErrors[std::size_t(c)] < t.codeErrors[std::size_t(r)] + 0.04f) ok = false;
          return ok;
        });
        for (int c = 0; c < 4; ++c) {
          if (c == r) continue;
          // The time at which each rival alone fell behind. This shows which code held up the
          // naming, which the combined test above cannot tell.
          const double apart = FirstLine(lines, st, [&](auto& t) {
            return t.reversalsSeen && t.codeErrors[std::size_t(c)] >= t.codeErrors[std::size_t(r)] + 0.04f;
          });
          parts += " K" + std::to_string(codes[std::size_t(c)]) + ":" + Fixed(apart, 2);
        }
      }
      // BAND_TRACE_LINES holds the call of one station whose trials are all printed. The null test
      // must come first, because a string cannot be compared with a null pointer.
      if (std::getenv("BAND_TRACE_LINES") && s.call == std::getenv("BAND_TRACE_LINES"))
        for (const dsp::BandTrial* t : lines)
          std::fprintf(stderr, "  %.2f odd %.2f steady %.2f errors %.3f %.3f %.3f %.3f dcd %d%d%d%d%d\n",
                       double(t->line) / lps - st, t->oddTurns, t->steadySteps, t->codeErrors[0],
                       t->codeErrors[1], t->codeErrors[2], t->codeErrors[3], t->dcd[0], t->dcd[1], t->dcd[2],
                       t->dcd[3], t->dcd[4]);
      // Taking the last trial is sound since a try enters the map together with its first trial,
      // so no list is empty.
      std::fprintf(stderr,
                   "trace seed %llu %s %s %+.0f dB: found %.2f odd %.2f reversals %.2f steady %.2f dcd %.2f "
                   "held %.2f clear %.2f (apart%s) tried until %.2f; opened %.2f first char %.2f\n",
                   (unsigned long long)seed, s.call.c_str(), ModeName(s.mode).c_str(), s.snrDb, found, odd, rev,
                   steady, dcd, printed, clear, parts.c_str(), double(lines.back()->line) / lps - st, opened, first);
    }
  }
}

// Decodes the whole band once, assigns each opened channel to a station, then scores the joined
// text against lone receivers. The lone runs render the audio twice more for each station, so they
// add much to the running time of a seed.
Run RunBand(const std::vector<band::StationPlan>& plan, std::uint64_t seed, bool trace) {
  const band::Band b = band::Render(plan, seed);
  dsp::BandDecoder decoder;
  Recorder rec(decoder);
  rec.tracing = trace;
  // The clock covers the decoding loop alone; rendering and the lone receivers stay outside it.
  const std::clock_t cpuStart = std::clock();
  for (std::size_t at = 0; at < b.audio.size(); at += 256)
    decoder.process(std::span(b.audio).subspan(at, std::min<std::size_t>(256, b.audio.size() - at)), rec);
  Run run;
  run.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  run.audioSeconds = double(b.audio.size()) / dsp::kSampleRate;
  run.stations.resize(plan.size());
  std::vector<std::string> heard(plan.size());
  // The map runs in order of id, which decides both which channel counts as the first for a
  // station and how the texts are joined.
  for (const auto& [id, ch] : rec.channels) {
    int best = -1;
    double bestDistance = 1e9;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& s = plan[i];
      // A generous end, as a transmission outlasts sendSeconds: a start at 0.5 s gives 1.5 + 45 +
      // 10 = 56.5 s. A channel that opens later does not count for the station.
      const double endAt = b.textStarts[i] + 1.5 * s.sendSeconds + 10;
      if (ch.openedAt < s.startSeconds || ch.openedAt > endAt) continue;
      const double d = std::abs(band::CarrierAt(s, ch.openedAt) - ch.hz);
      // Where several stations are within tolerance, the nearest carrier wins. Each channel is
      // thus counted for one station at most.
      if (d < std::max(0.6 * dsp::Info(s.mode.rate).baud(), 8.0) && d < bestDistance)
        best = int(i), bestDistance = d;
    }
    if (best < 0) {
      ++run.strayChannels;
      run.strayBytes += long(ch.text.size());
      continue;
    }
    StationResult& r = run.stations[std::size_t(best)];
    const auto& s = plan[std::size_t(best)];
    // The first channel alone settles the mode and the naming time. A later one with the right
    // mode does not mend a wrong first answer.
    if (!r.found) {
      r.found = true;
      r.told = ch.mode;
      r.modeAfter = ch.openedAt - s.startSeconds;
      r.modeRight = SameMode(ch.mode, s.mode);
    }
    if (ch.firstTextAt >= 0 && r.firstAfter < 0) r.firstAfter = ch.firstTextAt - s.startSeconds;
    // Unlike the first character, this takes the earliest time over all channels of the station,
    // since the first channel may have printed nothing but junk.
    const double realAt = FirstRealAt(b.texts[std::size_t(best)], ch.text, ch.times);
    if (realAt >= 0 && (r.firstRealAfter < 0 || realAt - s.startSeconds < r.firstRealAfter))
      r.firstRealAfter = realAt - s.startSeconds;
    ++r.channels;
    // A station that was lost and found again is scored on all its pieces together, so characters
    // printed twice count as errors too.
    heard[std::size_t(best)] += ch.text;
  }
  if (trace) Trace(plan, rec, seed);
  // With BAND_TEXTS set, the joined text of each station goes to stderr, in brackets so that
  // blanks at the ends show.
  if (std::getenv("BAND_TEXTS"))
    for (std::size_t i = 0; i < plan.size(); ++i)
      std::fprintf(stderr, "%s: [%s]\n", plan[i].call.c_str(), heard[i].c_str());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    StationResult& r = run.stations[i];
    r.cer = dsp::CharacterErrorRate(b.texts[i], heard[i]);
    const Alone alone = AloneRun(plan, seed, int(i), 0, b.texts[i]);
    r.cerAlone = alone.cer;
    r.aloneFirstAfter = alone.firstAt < 0 ? -1 : alone.firstAt - plan[i].startSeconds;
    r.aloneFirstRealAfter = alone.firstRealAt < 0 ? -1 : alone.firstRealAt - plan[i].startSeconds;
    // The run 0.5 dB lower is the yardstick in main: the band decoder may lose as much as half a
    // decibel would cost.
    r.cerAloneLess = AloneRun(plan, seed, int(i), -0.5, b.texts[i]).cer;
    r.cerInBand = Receive(b.audio, plan[i], b.texts[i]).cer;
    // One exact match anywhere in the band is enough; the frequency is not checked. The comparison
    // reads the call up to its terminating zero.
    for (const auto& call : rec.calls) r.callHeard |= plan[i].call == call.call.data();
  }
  return run;
}

// Noise alone, or noise with unmodulated carriers, through the band decoder.
std::pair<int, long> Quiet(double seconds, bool carriers, std::uint64_t seed) {
  dsp::Channel channel(seed);
  const double variance = dsp::NoiseVarianceFor(0, 0.25);
  channel.setNoiseVariance(variance);
  dsp::BandDecoder decoder;
  Recorder rec(decoder);
  std::vector<float> block(4000);
  std::vector<double> tones;
  // Fourteen tones from 250 Hz to 250 + 13 * 257.3 = 3594.9 Hz, spread across the passband.
  if (carriers)
    for (int i = 0; i < 14; ++i) tones.push_back(250 + 257.3 * i);
  long n = 0;
  // Works in whole blocks of 4000 samples, so the length is rounded up to a full block. Zero
  // seconds runs none and gives zero counts.
  for (double done = 0; done < seconds; done += double(block.size()) / dsp::kSampleRate) {
    channel.process(block);
    for (std::size_t t = 0; t < tones.size(); ++t) {
      // Carriers from +20 dB down to -6 dB in 3000 Hz.
      const double power = std::pow(10.0, (20.0 - 2.0 * double(t)) / 10.0) * variance * 0.75;
      // A sine of amplitude a has the power a * a / 2, so a power of 0.5 needs amplitude 1.
      const double a = std::sqrt(2 * power);
      for (std::size_t k = 0; k < block.size(); ++k)
        block[k] +=
            float(a * std::sin(2 * M_PI * tones[t] * double(n + long(k)) / dsp::kSampleRate + double(t)));
    }
    // The count moves on once all tones are added and is never reset, which keeps their phase
    // continuous from block to block. A jump would put modulation on carriers meant to have none.
    n += long(block.size());
    decoder.process(block, rec);
  }
  return {int(rec.channels.size()), rec.textBytes};
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 1;
  double noiseMinutes = 10;
  std::string docs;
  bool trace = false;
  // An option that lacks its value matches no branch and ends in the usage message with exit code
  // 2. Text that is no number makes --seeds 1, through the lower limit, and --noise-minutes 0.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc)
      seeds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--noise-minutes" && i + 1 < argc)
      noiseMinutes = std::atof(argv[++i]);
    else if (a == "--write-docs" && i + 1 < argc)
      docs = argv[++i];
    else if (a == "--trace")
      trace = true;
    else {
      std::fprintf(stderr, "usage: band_table [--seeds N] [--noise-minutes M] [--write-docs DIR] [--trace]\n");
      return 2;
    }
  }
  const auto plan = band::TestBand();
  // The report is built in memory because it goes to stdout and, on request, into a file as well.
  std::ostringstream md;
  int named = 0, eligible = 0, foundAll = 0, within = 0, cerOk = 0, firstOk = 0, firstEligible = 0,
      strays = 0;
  long strayBytes = 0;
  double cpuSeconds = 0, audioSeconds = 0;
  std::ostringstream misses, cerMisses, lateMisses;
  int aloneFirstOk = 0, latencyCount = 0, realOk = 0, aloneRealOk = 0, inBandOk = 0;
  double addedLatency = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Run run = RunBand(plan, std::uint64_t(seed), trace);
    strays += run.strayChannels;
    cpuSeconds += run.cpuSeconds;
    audioSeconds += run.audioSeconds;
    strayBytes += run.strayBytes;
    if (seed == 1) {
      md << "| Station | Mode | Hz | SNR dB | ppm | Drift Hz/s | Told | Named after s | First char after s | "
            "Alone: first char after s | First text char after s | Alone: first text char after s | CER band | "
            "CER alone | CER alone 0.5 dB lower | Call |\n";
      md << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& s = plan[i];
      const StationResult& r = run.stations[i];
      foundAll += r.found;
      // All sixteen stations of the present plan reach -8 dB, and thirteen reach the -5 dB asked
      // for below.
      if (s.snrDb >= -8) {
        ++eligible;
        // A station not found has modeRight false, so its modeAfter of -1 cannot pass as early.
        const bool right = r.modeRight && r.modeAfter <= 5.0;
        named += right;
        if (!right)
          misses << "- seed " << seed << ", " << s.call << " (" << ModeName(s.mode) << ", " << s.snrDb
                 << " dB): "
                 << (r.found ? ModeName(r.told) + " after " + Fixed(r.modeAfter, 1) + " s"
                             : std::string("not found"))
                 << "\n";
      }
      if (s.snrDb >= -5) {
        ++firstEligible;
        // The test for >= 0 is needed here and in the next three lines, or a -1 for never would
        // count as within 2 s.
        firstOk += r.firstAfter >= 0 && r.firstAfter <= 2.0;
        aloneFirstOk += r.aloneFirstAfter >= 0 && r.aloneFirstAfter <= 2.0;
        realOk += r.firstRealAfter >= 0 && r.firstRealAfter <= 2.0;
        aloneRealOk += r.aloneFirstRealAfter >= 0 && r.aloneFirstRealAfter <= 2.0;
        if (r.firstAfter < 0 || r.firstAfter > 2.0)
          lateMisses << "- seed " << seed << ", " << s.call << " (" << ModeName(s.mode) << ", " << s.snrDb
                     << " dB): named after " << (r.found ? Fixed(r.modeAfter, 1) : "-") << " s, first character after "
                     << (r.firstAfter >= 0 ? Fixed(r.firstAfter, 1) : "-") << " s, the lone receiver's after "
                     << (r.aloneFirstAfter >= 0 ? Fixed(r.aloneFirstAfter, 1) : "-") << " s\n";
        // Averages only over stations where both printed something. A difference is negative when
        // the band decoder came first.
        if (r.firstAfter >= 0 && r.aloneFirstAfter >= 0) {
          ++latencyCount;
          addedLatency += r.firstAfter - r.aloneFirstAfter;
        }
      }
      // The 0.005 allows for chance: against 0.020 alone, 0.024 passes and 0.026 does not. The
      // condition below is its exact opposite and has to change with it, or the list will not
      // match the count.
      within += r.cer <= r.cerAloneLess + 0.005;
      if (r.cer > r.cerAloneLess + 0.005)
        cerMisses << "- seed " << seed << ", " << s.call << " (" << ModeName(s.mode) << ", " << s.snrDb
                  << " dB): CER " << Fixed(r.cer, 3) << " against " << Fixed(r.cerAlone, 3) << " alone, "
                  << Fixed(r.cerAloneLess, 3) << " alone 0.5 dB lower, " << Fixed(r.cerInBand, 3)
                  << " the lone receiver in the band\n";
      cerOk += r.cer <= r.cerAlone + 0.02;
      inBandOk += r.cer <= r.cerInBand + 0.005;
      // The table shows seed 1 alone, so sums over all seeds must be made above this line.
      if (seed != 1) continue;
      md << "| " << s.call << (s.imd ? " (IMD)" : "") << " | " << ModeName(s.mode) << " | " << s.hz << " | "
         << s.snrDb << " | " << s.ppm << " | " << s.driftHzPerSecond << " | "
         << (r.found ? ModeName(r.told) + (r.modeRight ? "" : " (wrong)") : "not found") << " | "
         << (r.found ? Fixed(r.modeAfter, 1) : "-") << " | "
         << (r.firstAfter >= 0 ? Fixed(r.firstAfter, 1) : "-") << " | "
         << (r.aloneFirstAfter >= 0 ? Fixed(r.aloneFirstAfter, 1) : "-") << " | "
         << (r.firstRealAfter >= 0 ? Fixed(r.firstRealAfter, 1) : "-") << " | "
         << (r.aloneFirstRealAfter >= 0 ? Fixed(r.aloneFirstRealAfter, 1) : "-") << " | " << Fixed(r.cer, 3) << " | "
         << Fixed(r.cerAlone, 3) << " | " << Fixed(r.cerAloneLess, 3) << " | " << (r.callHeard ? "yes" : "no")
         << " |\n";
    }
    // Progress goes to stderr, which keeps stdout clear for the report.
    std::fprintf(stderr, "seed %d done\n", seed);
  }
  const int total = seeds * int(plan.size());
  // The divisors are held at 1 or more, so a plan without eligible stations gives 0 and no
  // division by zero.
  md << "\nOver " << seeds << " seed(s), " << total << " stations: found " << foundAll
     << "; mode named right within 5 s " << named << " of " << eligible << " at -8 dB and above ("
     << Fixed(100.0 * named / std::max(1, eligible), 1) << " %); first character within 2 s of the start "
     << firstOk << " of " << firstEligible << " at -5 dB and above (the lone receiver: " << aloneFirstOk
     << "), the band's first character " << Fixed(addedLatency / std::max(1, latencyCount), 2)
     << " s after the lone receiver's on average; the first character of the station's own text within 2 s "
     << realOk << " of " << firstEligible << " (the lone receiver: " << aloneRealOk << "); CER no worse than the lone receiver's 0.5 dB lower "
     << within << " of " << total << ", within 0.02 of the lone receiver's at the same SNR " << cerOk
     << " of " << total << "; no worse than the lone receiver's on the station in the band (the others there too) "
     << inBandOk << " of " << total << "; channels on no station " << strays << " (" << strayBytes << " characters).\n";
  // At least one seed always runs, so there is audio to divide by. For example, 2 s of processor
  // time for 80 s of audio is 2.5 %.
  md << "\nThe band decoder took " << Fixed(cpuSeconds, 1) << " s of processor time for "
     << Fixed(audioSeconds, 0) << " s of the test band: " << Fixed(100.0 * cpuSeconds / audioSeconds, 1)
     << " % of one core, unpinned (bench/dsp band_bench gives it pinned, and for fewer stations).\n";
  if (!misses.str().empty()) md << "\nNot named right within 5 s:\n\n" << misses.str();
  if (!lateMisses.str().empty())
    md << "\nFirst character later than 2 s after the start, at -5 dB and above:\n\n" << lateMisses.str();
  if (!cerMisses.str().empty())
    md << "\nCER worse than the lone receiver's 0.5 dB lower (mostly characters lost or garbled while a\n"
          "channel's decoder acquires the station):\n\n"
       << cerMisses.str();
  // Fixed seeds, apart from those of the band runs, so these figures do not depend on --seeds.
  const auto [noiseChannels, noiseBytes] = Quiet(noiseMinutes * 60, false, 77);
  const auto [carrierChannels, carrierBytes] = Quiet(60, true, 78);
  md << "\nNoise alone for " << noiseMinutes << " min: " << noiseChannels << " channels opened, "
     << noiseBytes << " characters printed. Fourteen unmodulated carriers (+20 to -6 dB) in noise for 60 s: "
     << carrierChannels << " channels opened, " << carrierBytes << " characters printed.\n";
  std::printf("%s", md.str().c_str());
  if (!docs.empty()) {
    // The directory has to exist already, as opening the stream does not create it.
    std::ofstream out(docs + "/band.md");
    // The conditions are fixed prose and not derived from the plan. A change to TestBand, the
    // block size, the matching tolerance or the scoring must be carried over here by hand.
    out << "# The band decoder on the test band\n\n"
           "Measured with `band_table --seeds "
        << seeds
        << " --write-docs docs` (tools/band); this file is its output.\n\n"
           "## Conditions\n\n"
           "- Sixteen stations on one channel of white noise: BPSK31, BPSK62, BPSK124, QPSK31 and QPSK62 "
           "with the\n"
           "  K=5, 7 and 9 codes, -8 to +10 dB, sound-card clocks up to 200 ppm off, drifts up to 1 Hz/s, "
           "two stations\n"
           "  60 Hz apart (1500 Hz at +10 dB beside 1560 Hz at -2 dB) and one at +10 dB with a third-order "
           "product\n"
           "  pair some 20 dB down (z + a|z|^2 z on its analytic signal). Starts staggered over the first 19 "
           "s.\n"
           "- SNR is each station's power while it sends text over the noise power in 3000 Hz, as in\n"
           "  [sensitivity.md](sensitivity.md).\n"
           "- Each sends a CQ with its call (\"cq cq de Q1ABC Q1ABC bpsk pse k\"), some 30 s of plain "
           "English and\n"
           "  \"Q1ABC sk\".\n"
           "- The band decoder is fed the band in blocks of 256 samples, without a main receiver. A channel "
           "counts\n"
           "  for a station when it opens within 0.6 symbol rates of the station's carrier while it sends.\n"
           "- *Named after*: from the station's start (its preamble's first symbol) to the channel opening "
           "with its\n"
           "  mode; *first char*: to the channel's first character. A channel keeps what its decoder printed "
           "before\n"
           "  it opened, so its first characters arrive together when it opens. *First text char*: to the "
           "first\n"
           "  character of the station's own text (the first of two printed in a row as they stand in its first "
           "words),\n"
           "  so that junk a decoder prints before the text does not count.\n"
           "- *Alone*: one receiver in the station's mode set on its carrier, on the same station alone in "
           "the\n"
           "  same noise, from the start of the audio; and the same 0.5 dB weaker. *In the band*: that receiver "
           "on the\n"
           "  whole band's audio, the other stations there too.\n"
           "- Seed 1's stations in the table; the sums below run over all seeds.\n\n"
           "## Stations\n\n"
        << md.str();
  }
  return 0;
}
