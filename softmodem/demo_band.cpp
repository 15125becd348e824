#include "demo_band.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "stations.h"
#include "transmitter.h"

namespace softmodem {

namespace {

constexpr int kLevel = 64;
constexpr double kDriftHz = 1.5;         // how far a carrier wanders
constexpr double kDriftPeriodS = 100.0;  // and how slowly
constexpr std::size_t kChunk = 64;       // samples between looks at the text

struct Shaping {
  double gain;
  double offsetHz;
  double ppm;
};
// Each station a little different: strength, where it really is, its clock.
constexpr Shaping kShaping[] = {{1.0, 1.2, 40}, {1.4, -1.8, -60}, {0.8, 0.7, 90}, {1.2, -1.1, -30}};

constexpr dsp::Mode kQpsk31{dsp::Rate::Psk31, dsp::Modulation::Qpsk, 5, false};
constexpr dsp::Mode kBpsk62{dsp::Rate::Psk62, dsp::Modulation::Bpsk, 5, false};
constexpr dsp::Mode kBpsk31{};

// The band's own stations beside the shared ones: other modes and rates, a
// weak one, and two calling 75 Hz apart. Clear of 1500 Hz, where the demo
// script tunes.
struct Extra {
  double hz;
  dsp::Mode mode;
  Shaping shaping;
  const char* text;
};
constexpr Extra kExtras[] = {
    {1250, kQpsk31, {1.0, 0.9, -20}, "CQ CQ CQ de Q6JKL Q6JKL Q6JKL qpsk31 pse k\r\n"},
    {1790, kBpsk62, {1.1, -0.6, 50}, "CQ CQ de Q8MNO Q8MNO - psk63 here, anyone? pse k\r\n"},
    {2480, kBpsk31, {0.9, 0.4, -70}, "CQ CQ CQ de Q5GHI Q5GHI Q5GHI pse k\r\n"},
    {2555, kBpsk31, {1.0, -0.8, 20}, "Q2XYZ de Q9STU - fb, qsl via bureau. Q2XYZ de Q9STU k\r\n"},
    {3000, kBpsk31, {0.3, 1.5, 110}, "CQ DX de Q7WEK Q7WEK Q7WEK weak sig pse k\r\n"},
};

}  // namespace

// One station: its transmitter sends its text, pauses, and sends it again.
struct DemoBand::Sender {
  dsp::Transmitter tx;
  std::string text;
  std::size_t pos = 0;
  double baseHz = 0;
  double drift = 0;  // phase of the wander
  long pauseLeft = 0;
  long samples = 0;

  void Fill(std::span<float> out) {
    for (std::size_t done = 0; done < out.size(); done += kChunk) {
      const std::span<float> part = out.subspan(done, std::min(kChunk, out.size() - done));
      Feed(static_cast<long>(part.size()));
      tx.process(part);
    }
  }

  void Feed(long chunk) {
    samples += chunk;
    tx.setCarrier(baseHz +
                  kDriftHz * std::sin(drift + 2 * std::numbers::pi * samples / (kDriftPeriodS * 8000)));
    if (!tx.active()) {
      pauseLeft -= chunk;
      if (pauseLeft > 0) return;
      pos = 0;
      tx.startOver();
    }
    while (pos < text.size() && tx.room() > 0) tx.pushText(static_cast<std::uint8_t>(text[pos++]));
    if (pos == text.size()) {
      tx.endOver();
      pos = text.size() + 1;
      pauseLeft = static_cast<long>(board::kStationPauseMs * 8);
    }
  }
};

DemoBand::DemoBand(std::uint64_t seed, double snrDb) : channel_(seed) {
  std::mt19937_64 rng(seed);
  auto add = [&](double hz, const dsp::Mode& mode, const Shaping& shaping, const char* text) {
    auto sender = std::make_shared<Sender>();
    sender->tx.configure(mode);
    sender->tx.setLevel(kLevel);
    sender->text = text;
    sender->baseHz = hz;
    sender->drift = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    // Each station is somewhere in its over when the modem comes up.
    sender->tx.setCarrier(hz);
    sender->tx.startOver();
    sender->pos = std::uniform_int_distribution<std::size_t>(0, sender->text.size() / 2)(rng);
    senders_.push_back(sender);

    dsp::Station station;
    station.source = [sender](std::span<float> out) { sender->Fill(out); };
    station.offsetHz = shaping.offsetHz;
    station.ppm = shaping.ppm;
    station.gain = shaping.gain;
    channel_.addStation(std::move(station));
  };
  for (std::size_t i = 0; i < board::kStations.size(); ++i) {
    add(board::kStations[i].freqHz, kBpsk31, kShaping[i], board::kStations[i].text);
  }
  for (const Extra& extra : kExtras) add(extra.hz, extra.mode, extra.shaping, extra.text);
  channel_.setSnr(snrDb, dsp::TextPower(kBpsk31, kLevel));
}

DemoBand::~DemoBand() = default;

void DemoBand::Generate(std::span<float> out) { channel_.process(out); }

}  // namespace softmodem
