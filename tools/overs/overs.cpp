// Prints how the receiver handles the edges of an over, 50 overs a point:
// the first character right, characters printed after the last one sent,
// DCD after a click to an empty frequency, a recorded over fed every which
// way, and a long over near the threshold. Writes the tables into docs/
// when asked.
//
//   overs                      the full tables
//   overs --overs N            N overs a point instead of 50
//   overs --wav FILE           the recorded over (default: the one in tests/data)
//   overs --write-docs DIR     also DIR/over-edges.md
//   overs --latency            only the time from each character sent to printed
//   overs --show               only the short overs, and every over that printed
//                              something after its end, with its seed and text
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "over_lab.h"
#include "receiver.h"
#include "text_metrics.h"
#include "transmitter.h"

namespace {

// Runs jobs 0..n-1 on every core.
void Parallel(int n, const std::function<void(int)>& job) {
  // Shared counter from which each thread takes its next index, so every job runs exactly once but
  // in no fixed order. Jobs must therefore write only to their own slot, and must not throw, since
  // an exception leaving a thread ends the program.
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i = next++; i < n; i = next++) job(i);
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too. hardware_concurrency may return 0, which the
  // max turns into no extra threads.
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

struct Named {
  const char* name;
  dsp::Mode mode;
};

// The long over in main takes entry 0 as BPSK31, so keep that one first.
const Named kModes[] = {
    {"BPSK31", {dsp::Rate::Psk31, dsp::Modulation::Bpsk}},
    {"QPSK31 K=5", {dsp::Rate::Psk31, dsp::Modulation::Qpsk, 5}},
};

// Walks the RIFF chunks from byte 12, just past the file header, until it finds "data". The format
// chunk is skipped like any other, so the file must already be 16-bit mono at the receiver's
// sample rate. A file that can't be opened gives an empty result, which main takes as a reason to
// leave out that section.
std::vector<float> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<float> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[i])); };
    const std::uint32_t size = byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24;
    if (std::string(&bytes[at], 4) == "data") {
      // Stops at the chunk's stated size or at the end of the file, whichever comes first, so a
      // truncated recording yields the samples it has. Bytes 00 40 make 0x4000 = 16384, which
      // becomes 0.5.
      for (std::size_t i = 0; i + 1 < size && at + 9 + i < bytes.size(); i += 2)
        samples.push_back(float(std::int16_t(byte(at + 8 + i) | byte(at + 9 + i) << 8)) / 32768.0f);
      break;
    }
    // Chunks are padded to an even length that the size field leaves out: one of size 5 takes 8 +
    // 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return samples;
}

// Seconds from a character's last bit sent to its printing, lone receiver,
// the station 12 Hz off: the median, the 90th percentile and the worst over
// every character of the overs printed exactly, and the first character's
// median.
std::string LatencyTable(int count) {
  const double snrs[] = {-5, 0, 6};
  std::string table =
      "| Mode | SNR (dB) | Overs exact | Median (s) | 90 % (s) | Worst (s) | First character, median (s) |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const Named& m : kModes)
    for (const double snr : snrs) {
      // One slot per over, filled in parallel and merged afterwards on this thread, so the result
      // doesn't depend on how the jobs were scheduled.
      std::vector<std::vector<double>> got(static_cast<std::size_t>(count));
      Parallel(count, [&](int j) {
        overs::Over over;
        over.mode = m.mode;
        over.snrDb = snr;
        over.seed = std::uint64_t(j + 1);
        got[std::size_t(j)] = overs::Latencies(over);
      });
      std::vector<double> all, first;
      for (const auto& l : got) {
        // Empty means the over was not printed exactly. Skipping it here makes first.size() the
        // count of exact overs shown in the table.
        if (l.empty()) continue;
        all.insert(all.end(), l.begin(), l.end());
        first.push_back(l.front());
      }
      char line[200];
      // With no exact over there is nothing to index below, so the row keeps its time columns
      // blank.
      if (all.empty()) {
        std::snprintf(line, sizeof line, "| %s | %+.0f | 0 of %d | | | | |\n", m.name, snr, count);
      } else {
        std::sort(all.begin(), all.end());
        std::sort(first.begin(), first.end());
        // Percentiles are read straight from the sorted list. 50 exact overs of 35 characters give
        // 50 * 34 = 1700 times, so the median is entry 850 and the 90 % value entry 1530.
        std::snprintf(line, sizeof line, "| %s | %+.0f | %zu of %d | %.2f | %.2f | %.2f | %.2f |\n", m.name, snr,
                      first.size(), count, all[all.size() / 2], all[all.size() * 9 / 10], all.back(),
                      first[first.size() / 2]);
      }
      table += line;
    }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 50;
  std::string wav = OVERS_DEFAULT_WAV, docs;
  bool latency = false, show = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--overs" && more) {
      // At least 1, because count is a divisor further down; text that is not a number also ends
      // up as 1.
      count = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--wav" && more) {
      wav = argv[++i];
    } else if (a == "--write-docs" && more) {
      docs = argv[++i];
    } else if (a == "--latency") {
      latency = true;
    } else if (a == "--show") {
      show = true;
    } else {
      // Also reached when an option that needs a value comes last on the command line.
      std::fprintf(stderr, "usage: overs [--overs N] [--wav FILE] [--write-docs DIR] [--latency] [--show]\n");
      return 2;
    }
  }
  // Returns before any other measurement, so the other tables and the docs file are not produced
  // in this mode.
  if (latency) {
    std::fputs(LatencyTable(count).c_str(), stdout);
    return 0;
  }
  std::ostringstream md;

  // 1. Short overs: first character, characters after the end.
  const double snrs[] = {-10, -8, -5, 10};
  const double offsets[] = {12, 20};  // Hz off the receiver's carrier
  const overs::Ending endings[] = {overs::Ending::Carrier, overs::Ending::Reversals, overs::Ending::Nothing};
  struct Point {
    const Named* mode;
    double snr;
    double offsetHz;
    overs::Ending ending;
    // Totals over the runs of this point, filled in after all overs have been received.
    int first = 0, junkOvers = 0, junk = 0;
    double cer = 0;
  };
  // 2 modes, 2 offsets, 4 SNRs and 3 endings make 48 points, or 2400 overs at the default count.
  std::vector<Point> points;
  for (const Named& m : kModes)
    for (const double offset : offsets)
      for (const double snr : snrs)
        for (const auto ending : endings) points.push_back({&m, snr, offset, ending});
  std::vector<overs::Heard> heard(points.size() * std::size_t(count));
  // One flat index covers points and runs: with 50 overs a point, j = 125 is point 2, seed 26.
  // Every point uses the same seeds 1 to count, so points differ by their settings and not by the
  // choice of seeds. The summing loop below relies on the same layout.
  Parallel(int(heard.size()), [&](int j) {
    const Point& p = points[std::size_t(j / count)];
    overs::Over over;
    over.mode = p.mode->mode;
    over.snrDb = p.snr;
    over.offsetHz = p.offsetHz;
    over.ending = p.ending;
    over.seed = std::uint64_t(j % count + 1);
    heard[std::size_t(j)] = overs::Receive(over);
  });
  // The jobs above leave Over::text at its default, so this is what they sent and what the error
  // rate is measured against.
  const std::string text = overs::Over{}.text;
  md << "### Short overs\n\n"
     << "A " << text.size() << "-character over (`" << text << "`) after its preamble of reversals, the station "
     << "12 or 20 Hz off with a 100 ppm clock error, AFC and squelch on, 2 s of noise before and 3 s after; " << count
     << " overs a point. *First right*: the first character printed is the first sent. *Junk after*: overs "
     << "that printed anything after the last character sent, and how many characters in all.\n\n"
     << "| Mode | Off (Hz) | SNR (dB) | Ending | First right | Junk after (overs) | Junk after (chars) | CER |\n"
     << "|---|---|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    Point& p = points[i];
    for (int s = 0; s < count; ++s) {
      const overs::Heard& h = heard[i * std::size_t(count) + std::size_t(s)];
      p.first += h.firstRight;
      p.junkOvers += h.after > 0;
      p.junk += int(h.after);
      // Dividing each term by count makes the sum the mean over the runs.
      p.cer += dsp::CharacterErrorRate(text, h.text) / count;
      if (show && h.after > 0)
        std::fprintf(stderr, "%s %.0f Hz %+.0f dB %s seed %d: after %zu: \"%s\"\n", p.mode->name, p.offsetHz, p.snr,
                     overs::NameOf(p.ending), s + 1, h.after, h.text.c_str());
    }
    char line[256];
    std::snprintf(line, sizeof line, "| %s | %.0f | %+.0f | %s | %.0f %% | %d of %d | %d | %.1f %% |\n", p.mode->name,
                  p.offsetHz, p.snr, overs::NameOf(p.ending), 100.0 * p.first / count, p.junkOvers, count, p.junk,
                  100.0 * p.cer);
    md << line;
  }

  // Leaves before the slower sections and before the docs file is written.
  if (show) {
    std::fputs(md.str().c_str(), stdout);
    return 0;
  }

  // 2. A click to an empty frequency.
  md << "\n### A click away from a station\n\n"
     << "A station held 6 s at 10 dB, then the carrier set 1000 Hz away where there is only noise: how long DCD "
     << "stays on (the last moment it is seen on, every 20 ms over 4 s) and what is printed meanwhile; " << count
     << " runs.\n\n"
     << "| Mode | DCD on after the click (mean / worst) | Characters printed |\n|---|---|---|\n";
  for (const Named& m : kModes) {
    std::vector<overs::Retune> runs(static_cast<std::size_t>(count));
    Parallel(count, [&](int s) { runs[std::size_t(s)] = overs::RetuneAway(m.mode, std::uint64_t(s + 1)); });
    double mean = 0, worst = 0;
    std::size_t printed = 0;
    // The DCD time is averaged, but printed stays a total over all runs.
    for (const auto& r : runs) mean += r.dcdSeconds / count, worst = std::max(worst, r.dcdSeconds),
                                printed += r.printed;
    char line[200];
    std::snprintf(line, sizeof line, "| %s | %.2f s / %.2f s | %zu |\n", m.name, mean, worst, printed);
    md << line;
  }

  // 3. The recorded over, every way it may arrive.
  const std::vector<float> recorded = ReadWav(wav);
  if (!recorded.empty()) {
    // Must match the text in the recording exactly, since a run counts only if this whole string
    // is found in its output.
    const std::string sent =
        "CQ CQ de N0CALL N0CALL: the quick brown fox jumps over the lazy dog 0123456789. Name Joe, QTH Bremen; "
        "rig 100 W into a dipole. 73 & good DX! pse k";
    const int blocks[] = {1, 160, 256, 441, 4096};
    constexpr int kLeads = 64;  // one PSK125 symbol, sample by sample
    // 5 block sizes, 64 leads and 2 variants make 640 runs. The elements are int and not bool
    // because vector<bool> packs its elements into shared words, and threads writing neighbouring
    // ones would race.
    std::vector<int> whole(std::size(blocks) * kLeads * 2);
    Parallel(int(whole.size()), [&](int j) {
      // Unpacks the run number: j = 400 has lead 400 % 64 = 16, block index 400 / 64 % 5 = 1, so
      // 160 samples, and lies in the second half, so it restarts.
      const int lead = j % kLeads, block = blocks[std::size_t(j / kLeads) % std::size(blocks)];
      const bool restart = j >= int(whole.size() / 2);  // the mode set again in the preamble
      std::vector<float> in(std::size_t(lead + 216), 0.0f);
      in.insert(in.end(), recorded.begin(), recorded.end());
      dsp::Receiver rx;
      const dsp::Mode mode{dsp::Rate::Psk124, dsp::Modulation::Bpsk};
      rx.setMode(mode);
      rx.setCarrier(1000.0);
      dsp::TextCollector sink;
      // Starting as true in the plain runs keeps the restart below from ever firing.
      bool again = !restart;
      for (std::size_t at = 0; at < in.size(); at += std::size_t(block)) {
        // Fires once, at the first block boundary at or after 2.1 s, which is sample 16800. Blocks
        // of 160 land on it exactly, while blocks of 441 restart at 17199.
        if (!again && at >= std::size_t(2.1 * dsp::kSampleRate)) again = true, rx.setMode(mode);
        rx.process(std::span<const float>(in.data() + at, std::min(std::size_t(block), in.size() - at)), sink);
      }
      // A search and not a comparison, so stray characters before or after the text don't fail the
      // run.
      whole[std::size_t(j)] = sink.text.find(sent) != std::string::npos;
    });
    int decoded = 0;
    for (const int w : whole) decoded += w;
    md << "\n### A recorded over, however it arrives\n\n"
       << "The clean BPSK125 over from another program in `tests/data/`, 27 ms plus 0 to 63 samples of silence in "
       << "front, fed in blocks of 1, 160, 256, 441 and 4096 samples, once as it is and once with the mode set "
       << "again 0.1 s into its preamble: " << decoded << " of " << whole.size() << " runs decoded the whole text.\n";
  }

  // 4. A long over near the threshold.
  {
    std::string sent;
    while (sent.size() < 300) sent += "the quick brown fox jumps over the lazy dog, then rests a while. ";
    // Cuts the last repeat short so that the length is the 300 characters the report states.
    sent.resize(300);
    std::vector<double> cers(static_cast<std::size_t>(count));
    Parallel(count, [&](int s) {
      // Offset, clock error, ending and noise around the over keep their defaults, which is what
      // "as above" in the report refers to.
      overs::Over over;
      over.mode = kModes[0].mode;
      over.snrDb = -10;
      over.text = sent;
      over.seed = std::uint64_t(s + 1);
      cers[std::size_t(s)] = dsp::CharacterErrorRate(sent, overs::Receive(over).text);
    });
    int clean = 0;
    double mean = 0;
    // All the overs have the same length, so the mean of their error rates is also the rate over
    // all characters.
    for (const double c : cers) clean += c == 0, mean += c / count;
    char line[300];
    std::snprintf(line, sizeof line,
                  "\n### A long over at the threshold\n\n300 characters of BPSK31 at -10 dB, as above: %d of %d "
                  "overs copied without an error, %.2f %% CER over all.\n",
                  clean, count, 100.0 * mean);
    md << line;
  }

  // 5. How soon text follows a clean station.
  md << "\n### How soon the text follows\n\n"
     << "The short over above, 12 Hz off, ended with a carrier, fed in 10 ms blocks: seconds from each character's "
     << "last bit sent (the \"00\" after it ends as the next character begins; to within a symbol) to its "
     << "printing, over every character but the last of the overs printed exactly as sent; " << count
     << " overs a point.\n\n"
     << LatencyTable(count);

  // Printed before the file is tried, so the results are still seen if writing fails.
  std::fputs(md.str().c_str(), stdout);
  if (!docs.empty()) {
    // The directory must already exist, as the stream doesn't create it. A failed open leaves the
    // stream in a failed state through all the output, so the single check after it catches that
    // too and the program returns 1.
    std::ofstream out(docs + "/over-edges.md");
    out << "## The edges of an over\n\n"
        << "What the operator sees at the start and end of every over and after every click, measured by "
        << "`tools/overs` (`build/bin/overs --write-docs docs`). Receiver started on noise, the text scored as "
        << "printed.\n\n"
        << md.str();
    if (!out) {
      std::fprintf(stderr, "cannot write %s/over-edges.md\n", docs.c_str());
      return 1;
    }
  }
  return 0;
}
