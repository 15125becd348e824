// Prints the modem's sensitivity: character error rate against SNR for
// every mode, on white noise and on the CCIR moderate fading channel, with
// the conditions of a real contact (receiver started on noise, station
// 20 Hz off with AFC on, 200 ppm clock error). Writes the tables and a plot
// into docs/ when asked.
//
//   cer_table                    full tables (2000 characters a point)
//   cer_table --quick            a short run to see that nothing is broken
//   cer_table --write-docs DIR   also DIR/sensitivity.md and DIR/cer.svg
//   cer_table --point MODE SNR   one point (MODE as BPSK31, QPSK31K9, QPSK31K5H ...)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cer_lab.h"
#include "cer_plot.h"
#include "varicode.h"

namespace {

struct Curve {
  std::string name;
  dsp::Mode mode;
  bool hard = false;
  dsp::Fading fading = dsp::Fading::None;
  // The station: off the receiver's carrier with AFC on, its clock off; or,
  // for the curves of the decoders alone, on the carrier exactly.
  double offsetHz = 20, ppm = 200;
  std::vector<double> snrs;
  std::vector<double> cers;
};

std::optional<Curve> ParseMode(const std::string& text) {
  Curve c;
  c.name = text;
  std::string rest = text;
  if (rest.rfind("BPSK", 0) == 0) {
    c.mode.modulation = dsp::Modulation::Bpsk;
  } else if (rest.rfind("QPSK", 0) == 0) {
    c.mode.modulation = dsp::Modulation::Qpsk;
  } else {
    return std::nullopt;
  }
  rest = rest.substr(4);
  if (!rest.empty() && rest.back() == 'H') c.hard = true, rest.pop_back();
  const auto k = rest.find('K');
  if (k != std::string::npos) {
    c.mode.constraintLength = std::atoi(rest.c_str() + k + 1);
    rest = rest.substr(0, k);
  }
  bool found = false;
  for (const auto& info : dsp::kRates)
    if (std::string(info.name).substr(3) == rest) c.mode.rate = info.rate, found = true;
  if (!found) return std::nullopt;
  return c;
}

// The SNR grid of a rate: PSK31's shifted by the rate's bandwidth.
std::vector<double> Grid(dsp::Rate rate, double from31, double to31, double step) {
  const double shift = std::round(10.0 * std::log10(dsp::Info(rate).baud() / 31.25));
  std::vector<double> out;
  for (double s = from31; s <= to31 + 1e-9; s += step) out.push_back(s + shift);
  return out;
}

double MeanBitsPerChar(const std::string& text) {
  double bits = 0;
  for (const char ch : text) bits += dsp::VaricodeOf(std::uint8_t(ch)).length + 2;
  return bits / double(text.size());
}

void Usage() {
  std::fprintf(stderr,
               "usage: cer_table [--quick] [--chars N] [--seeds N] [--write-docs DIR]\n"
               "                 [--noise-minutes M] [--point MODE SNR [--fading good|moderate|poor]\n"
               "                  [--offset HZ] [--ppm PPM] [--seed N] [--show]]\n");
}

}  // namespace

int main(int argc, char** argv) {
  int chars = 2000, seeds = 1;
  bool quick = false, show = false;
  double noiseMinutes = 10;
  std::string docs;
  std::optional<Curve> point;
  double pointSnr = 0, offset = 20, ppm = 200;
  std::uint64_t seed = 1;
  dsp::Fading pointFading = dsp::Fading::None;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--quick") {
      quick = true;
    } else if (a == "--chars" && more) {
      chars = std::max(50, std::atoi(argv[++i]));
    } else if (a == "--seeds" && more) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--write-docs" && more) {
      docs = argv[++i];
    } else if (a == "--noise-minutes" && more) {
      noiseMinutes = std::atof(argv[++i]);
    } else if (a == "--point" && i + 2 < argc) {
      point = ParseMode(argv[++i]);
      pointSnr = std::atof(argv[++i]);
      if (!point) return Usage(), 2;
    } else if (a == "--fading" && more) {
      const std::string f = argv[++i];
      pointFading = f == "good" ? dsp::Fading::Good : f == "poor" ? dsp::Fading::Poor : dsp::Fading::Moderate;
    } else if (a == "--offset" && more) {
      offset = std::atof(argv[++i]);
    } else if (a == "--ppm" && more) {
      ppm = std::atof(argv[++i]);
    } else if (a == "--seed" && more) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--show") {
      show = true;
    } else {
      return Usage(), 2;
    }
  }

  if (point) {
    cer::Point p;
    p.mode = point->mode;
    p.hardDecisions = point->hard;
    p.snrDb = pointSnr;
    p.fading = pointFading;
    p.offsetHz = offset;
    p.ppm = ppm;
    p.chars = chars;
    p.seed = seed;
    const auto o = cer::Measure(p);
    std::printf("%s %.1f dB: CER %.2f %%\n", point->name.c_str(), pointSnr, 100 * o.cer);
    if (show) std::printf("%s\n", o.received.c_str());
    return 0;
  }

  if (quick) chars = std::min(chars, 400), noiseMinutes = std::min(noiseMinutes, 1.0);
  std::vector<Curve> awgn, fading, locked;
  const double step = quick ? 2 : 1;
  for (const auto& info : dsp::kRates) {
    auto c = *ParseMode(std::string("BPSK") + (info.name + 3));
    c.snrs = Grid(info.rate, -16, -7, step);
    awgn.push_back(c);
  }
  for (const char* name : {"QPSK31K5H", "QPSK31K5", "QPSK31K7", "QPSK31K8", "QPSK31K9"}) {
    auto c = *ParseMode(name);
    c.snrs = Grid(c.mode.rate, -17, -8, step);
    awgn.push_back(c);
  }
  if (!quick)
    for (const auto& info : dsp::kRates) {
      if (info.rate == dsp::Rate::Psk31) continue;
      auto c = *ParseMode(std::string("QPSK") + (info.name + 3) + "K9");
      c.snrs = Grid(info.rate, -17, -8, step);
      awgn.push_back(c);
    }
  // Near QPSK's threshold the search for the carrier decides more than the
  // code does: the same curves with the station on the carrier show what
  // each code buys once locked.
  for (const char* name : {"QPSK31K5H", "QPSK31K5", "QPSK31K7", "QPSK31K8", "QPSK31K9"}) {
    auto c = *ParseMode(name);
    c.offsetHz = c.ppm = 0;
    c.snrs = Grid(c.mode.rate, -17, -11, quick ? 2 : 0.5);
    locked.push_back(c);
  }
  for (const char* name : {"BPSK31", "QPSK31K5", "QPSK31K9"}) {
    auto c = *ParseMode(name);
    c.fading = dsp::Fading::Moderate;
    for (double s = -10; s <= 10 + 1e-9; s += 2 * step) c.snrs.push_back(s);
    fading.push_back(c);
  }

  // Every point and seed is independent: they run on all cores, and the
  // sums come out the same whatever the order.
  const auto run = [&](std::vector<Curve>& curves, const char* title) {
    struct Job {
      std::size_t curve, snr;
      int seed;
    };
    std::vector<Job> jobs;
    for (std::size_t c = 0; c < curves.size(); ++c)
      for (std::size_t i = 0; i < curves[c].snrs.size(); ++i)
        for (int s = 0; s < seeds; ++s) jobs.push_back({c, i, s});
    std::vector<double> results(jobs.size());
    std::atomic<std::size_t> nextJob{0};
    const auto work = [&] {
      for (std::size_t j; (j = nextJob++) < jobs.size();) {
        const Curve& c = curves[jobs[j].curve];
        cer::Point p;
        p.mode = c.mode;
        p.hardDecisions = c.hard;
        p.snrDb = c.snrs[jobs[j].snr];
        p.fading = c.fading;
        p.offsetHz = c.offsetHz;
        p.ppm = c.ppm;
        p.chars = chars;
        p.seed = std::uint64_t(1 + jobs[j].seed);
        results[j] = cer::Measure(p).cer;
      }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
      threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();

    std::printf("\n%s\n", title);
    std::size_t j = 0;
    for (auto& c : curves) {
      std::printf("%-11s", c.name.c_str());
      for (const double snr : c.snrs) {
        double sum = 0;
        for (int s = 0; s < seeds; ++s) sum += results[j++];
        c.cers.push_back(sum / seeds);
        std::printf(" %5.1f:%6.2f%%", snr, 100 * c.cers.back());
      }
      std::printf("\n");
    }
  };
  std::printf(
      "CER (%%) against SNR (dB in 3000 Hz); %d characters a point, %d seed(s); station 20 Hz off\n"
      "with AFC on, 200 ppm clock error, receiver started on 3 s of noise, squelch on.\n",
      chars, seeds);
  run(awgn, "White noise");
  run(fading, "CCIR moderate fading (1 ms, 0.5 Hz)");
  run(locked, "White noise, the station on the receiver's carrier (0 Hz, no clock error)");

  std::printf("\nNoise alone, squelch on, %.1f minutes each:\n", noiseMinutes);
  std::vector<std::pair<std::string, std::size_t>> noise;
  for (const char* name : {"BPSK31", "QPSK31K5", "BPSK124", "QPSK31K9"}) {
    const auto c = *ParseMode(name);
    const std::size_t n = cer::NoiseOnlyCharacters(c.mode, noiseMinutes * 60, 11);
    noise.emplace_back(name, n);
    std::printf("  %-9s %zu characters\n", name, n);
  }

  if (!docs.empty()) {
    const std::string text = cer::EnglishText(chars);
    std::vector<cer::PlotCurve> a, f, l;
    cer::PlotPanel bpsk{"BPSK, white noise", {}, -20, -2, true};
    cer::PlotPanel qpsk31{"QPSK31: the codes, soft and hard (H)", {}, -18, -6, true};
    cer::PlotPanel qpsk9{"QPSK with K = 9 at every rate", {}, -20, 0, true};
    cer::PlotPanel fades{"CCIR moderate fading", {}, -12, 12, false};
    for (const auto& c : awgn) {
      a.push_back({c.name, c.snrs, c.cers});
      if (c.mode.modulation == dsp::Modulation::Bpsk)
        bpsk.curves.push_back(a.back());
      else if (c.mode.rate == dsp::Rate::Psk31)
        qpsk31.curves.push_back(a.back());
      if (c.mode.modulation == dsp::Modulation::Qpsk && c.mode.constraintLength == 9 && !c.hard)
        qpsk9.curves.push_back(a.back());
    }
    for (const auto& c : fading) {
      f.push_back({c.name, c.snrs, c.cers});
      fades.curves.push_back(f.back());
    }
    for (const auto& c : locked) l.push_back({c.name, c.snrs, c.cers});
    std::ofstream(docs + "/cer.svg") << cer::Plot({bpsk, qpsk31, qpsk9, fades}, MeanBitsPerChar(text));
    std::ofstream md(docs + "/sensitivity.md");
    md << cer::Markdown(a, f, l, noise, chars, seeds, noiseMinutes);
  }
  return 0;
}
