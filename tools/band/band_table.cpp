// The band decoder on the test band: for each station whether it was found,
// the mode told, the CER against a lone receiver on the station alone, the
// time to its first character; then noise alone and a band of carriers.
//
//   band_table [--seeds N] [--noise-minutes M] [--write-docs DIR]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

struct Opened {
  int id = 0;
  double openedAt = 0, hz = 0, firstTextAt = -1;
  dsp::Mode mode{};
  std::string text;
};

class Recorder final : public dsp::BandSink {
 public:
  explicit Recorder(const dsp::BandDecoder& band) : band_(band) {}
  void onOpen(const dsp::BandChannel& c) override {
    Opened o;
    o.id = c.id, o.openedAt = band_.seconds(), o.hz = c.hz, o.mode = c.mode;
    channels[c.id] = o;
  }
  void onUpdate(const dsp::BandChannel&) override {}
  void onText(int id, std::uint8_t byte) override {
    Opened& o = channels[id];
    if (o.firstTextAt < 0) o.firstTextAt = band_.seconds();
    o.text.push_back(char(byte));
    ++textBytes;
  }
  void onClose(int) override {}
  void onCall(const dsp::CallHeard& call) override { calls.push_back(call); }
  void onWaterfall(std::span<const std::uint8_t>) override {}
  std::map<int, Opened> channels;
  std::vector<dsp::CallHeard> calls;
  long textBytes = 0;

 private:
  const dsp::BandDecoder& band_;
};

class Collect final : public dsp::ReceiverSink {
 public:
  void onText(std::uint8_t byte) override { text.push_back(char(byte)); }
  void onScope(std::uint8_t) override {}
  std::string text;
};

std::string ModeName(const dsp::Mode& mode) {
  std::string name = dsp::Info(mode.rate).name;
  name.replace(0, 3, mode.modulation == dsp::Modulation::Bpsk ? "BPSK" : "QPSK");
  if (mode.modulation == dsp::Modulation::Qpsk) name += " K" + std::to_string(mode.constraintLength);
  return name;
}

bool SameMode(const dsp::Mode& a, const dsp::Mode& b) {
  return a.rate == b.rate && a.modulation == b.modulation &&
         (a.modulation == dsp::Modulation::Bpsk || a.constraintLength == b.constraintLength);
}

struct StationResult {
  bool found = false, modeRight = false, callHeard = false;
  dsp::Mode told{};
  double modeAfter = -1, firstAfter = -1;
  double cer = 1, cerAlone = 1, cerAloneLess = 1;
  int channels = 0;
};

double AloneCer(const std::vector<band::StationPlan>& plan, std::uint64_t seed, int i, double shiftDb,
                const std::string& sent) {
  const band::Band alone = band::Render(plan, seed, i, shiftDb);
  dsp::Receiver rx;
  rx.setMode(plan[std::size_t(i)].mode);
  rx.setCarrier(plan[std::size_t(i)].hz);
  Collect sink;
  for (std::size_t at = 0; at < alone.audio.size(); at += 256)
    rx.process(std::span(alone.audio).subspan(at, std::min<std::size_t>(256, alone.audio.size() - at)), sink);
  return dsp::CharacterErrorRate(sent, sink.text);
}

struct Run {
  std::vector<StationResult> stations;
  int strayChannels = 0;
  long strayBytes = 0;
};

Run RunBand(const std::vector<band::StationPlan>& plan, std::uint64_t seed) {
  const band::Band b = band::Render(plan, seed);
  dsp::BandDecoder decoder;
  Recorder rec(decoder);
  for (std::size_t at = 0; at < b.audio.size(); at += 256)
    decoder.process(std::span(b.audio).subspan(at, std::min<std::size_t>(256, b.audio.size() - at)), rec);
  Run run;
  run.stations.resize(plan.size());
  std::vector<std::string> heard(plan.size());
  for (const auto& [id, ch] : rec.channels) {
    int best = -1;
    double bestDistance = 1e9;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& s = plan[i];
      const double endAt = b.textStarts[i] + 1.5 * s.sendSeconds + 10;
      if (ch.openedAt < s.startSeconds || ch.openedAt > endAt) continue;
      const double d = std::abs(band::CarrierAt(s, ch.openedAt) - ch.hz);
      if (d < std::max(0.6 * dsp::Info(s.mode.rate).baud(), 8.0) && d < bestDistance) best = int(i), bestDistance = d;
    }
    if (best < 0) {
      ++run.strayChannels;
      run.strayBytes += long(ch.text.size());
      continue;
    }
    StationResult& r = run.stations[std::size_t(best)];
    const auto& s = plan[std::size_t(best)];
    if (!r.found) {
      r.found = true;
      r.told = ch.mode;
      r.modeAfter = ch.openedAt - s.startSeconds;
      r.modeRight = SameMode(ch.mode, s.mode);
    }
    if (ch.firstTextAt >= 0 && r.firstAfter < 0) r.firstAfter = ch.firstTextAt - s.startSeconds;
    ++r.channels;
    heard[std::size_t(best)] += ch.text;
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    StationResult& r = run.stations[i];
    r.cer = dsp::CharacterErrorRate(b.texts[i], heard[i]);
    r.cerAlone = AloneCer(plan, seed, int(i), 0, b.texts[i]);
    r.cerAloneLess = AloneCer(plan, seed, int(i), -0.5, b.texts[i]);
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
  if (carriers)
    for (int i = 0; i < 14; ++i) tones.push_back(250 + 257.3 * i);
  long n = 0;
  for (double done = 0; done < seconds; done += double(block.size()) / dsp::kSampleRate) {
    channel.process(block);
    for (std::size_t t = 0; t < tones.size(); ++t) {
      // Carriers from +20 dB down to -6 dB in 3000 Hz.
      const double power = std::pow(10.0, (20.0 - 2.0 * double(t)) / 10.0) * variance * 0.75;
      const double a = std::sqrt(2 * power);
      for (std::size_t k = 0; k < block.size(); ++k)
        block[k] += float(a * std::sin(2 * M_PI * tones[t] * double(n + long(k)) / dsp::kSampleRate + double(t)));
    }
    n += long(block.size());
    decoder.process(block, rec);
  }
  return {int(rec.channels.size()), rec.textBytes};
}

std::string Fixed(double v, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 1;
  double noiseMinutes = 10;
  std::string docs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc) seeds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--noise-minutes" && i + 1 < argc) noiseMinutes = std::atof(argv[++i]);
    else if (a == "--write-docs" && i + 1 < argc) docs = argv[++i];
    else {
      std::fprintf(stderr, "usage: band_table [--seeds N] [--noise-minutes M] [--write-docs DIR]\n");
      return 2;
    }
  }
  const auto plan = band::TestBand();
  std::ostringstream md;
  int named = 0, eligible = 0, foundAll = 0, within = 0, cerOk = 0, firstOk = 0, firstEligible = 0, strays = 0;
  long strayBytes = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Run run = RunBand(plan, std::uint64_t(seed));
    strays += run.strayChannels;
    strayBytes += run.strayBytes;
    if (seed == 1) {
      md << "| Station | Mode | Hz | SNR dB | ppm | Drift Hz/s | Told | Named after s | First char after s | CER band | "
            "CER alone | CER alone 0.5 dB lower | Call |\n";
      md << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& s = plan[i];
      const StationResult& r = run.stations[i];
      foundAll += r.found;
      if (s.snrDb >= -8) {
        ++eligible;
        named += r.modeRight && r.modeAfter <= 5.0;
      }
      if (s.snrDb >= -5) {
        ++firstEligible;
        firstOk += r.firstAfter >= 0 && r.firstAfter <= 2.0;
      }
      within += r.cer <= r.cerAloneLess + 0.005;
      cerOk += r.cer <= r.cerAlone + 0.02;
      if (seed != 1) continue;
      md << "| " << s.call << (s.imd ? " (IMD)" : "") << " | " << ModeName(s.mode) << " | " << s.hz << " | "
         << s.snrDb << " | " << s.ppm << " | " << s.driftHzPerSecond << " | "
         << (r.found ? ModeName(r.told) + (r.modeRight ? "" : " (wrong)") : "not found") << " | "
         << (r.found ? Fixed(r.modeAfter, 1) : "-") << " | " << (r.firstAfter >= 0 ? Fixed(r.firstAfter, 1) : "-")
         << " | " << Fixed(r.cer, 3) << " | " << Fixed(r.cerAlone, 3) << " | " << Fixed(r.cerAloneLess, 3) << " | "
         << (r.callHeard ? "yes" : "no") << " |\n";
    }
    std::fprintf(stderr, "seed %d done\n", seed);
  }
  const int total = seeds * int(plan.size());
  md << "\nOver " << seeds << " seed(s), " << total << " stations: found " << foundAll << "; mode named right within 5 s "
     << named << " of " << eligible << " at -8 dB and above (" << Fixed(100.0 * named / std::max(1, eligible), 1)
     << " %); first character within 2 s of the start " << firstOk << " of " << firstEligible
     << " at -5 dB and above; CER no worse than the lone receiver's 0.5 dB lower " << within << " of " << total
     << "; channels on no station " << strays << " (" << strayBytes << " characters).\n";
  const auto [noiseChannels, noiseBytes] = Quiet(noiseMinutes * 60, false, 77);
  const auto [carrierChannels, carrierBytes] = Quiet(60, true, 78);
  md << "\nNoise alone for " << noiseMinutes << " min: " << noiseChannels << " channels opened, " << noiseBytes
     << " characters printed. Fourteen unmodulated carriers (+20 to -6 dB) in noise for 60 s: " << carrierChannels
     << " channels opened, " << carrierBytes << " characters printed.\n";
  std::printf("%s", md.str().c_str());
  if (!docs.empty()) {
    std::ofstream out(docs + "/band.md");
    out << "# The band decoder on the test band\n\n"
           "Measured with `band_table --write-docs docs` (tools/band); this file is its output.\n\n"
        << md.str();
  }
  return 0;
}
