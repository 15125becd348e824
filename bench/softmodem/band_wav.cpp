// Writes a recording of a band of PSK stations in noise at a sound card's
// rate, for measuring softmodem as it receives from a device. The first
// station is PSK31 text at CARRIER_HZ (none: noise alone); more are spread over the band in BPSK31, PSK63,
// PSK125, QPSK31 and QPSK63 (codes 5 and 7), at different strengths.
// Usage: softmodem_band_wav FILE.wav SECONDS [RATE] [CARRIER_HZ] [STATIONS]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channel.h"
#include "rate_converter.h"
#include "transmitter.h"
#include "wav_file.h"

namespace {

constexpr int kLevel = 128;
constexpr int kMaxStations = 16;

dsp::Mode ModeOf(int i) {
  dsp::Mode mode;
  switch (i % 5) {
    case 1:
      mode.rate = dsp::Rate::Psk62;
      break;
    case 2:
      mode.rate = dsp::Rate::Psk124;
      break;
    case 3:
      mode.modulation = dsp::Modulation::Qpsk;
      mode.constraintLength = i % 2 ? 7 : 5;
      break;
    case 4:
      mode.rate = dsp::Rate::Psk62;
      mode.modulation = dsp::Modulation::Qpsk;
      mode.constraintLength = i % 2 ? 5 : 7;
      break;
    default:
      break;
  }
  return mode;
}

// Text enough for `seconds` of the mode, calling with a call of its own.
std::vector<float> Station(const dsp::Mode& mode, int i, double carrier, double seconds) {
  const std::string call = "Q" + std::to_string(i % 10) + std::string(1, char('A' + i)) + "BC";
  std::string text;
  const double charsPerSecond = 1.5 * dsp::Info(mode.rate).baud() / 31.25 * 5;
  while (text.size() < seconds * charsPerSecond) {
    text += "CQ CQ de " + call + " " + call + " - the quick brown fox jumps over the lazy dog pse k\r\n";
  }
  std::vector<float> over = dsp::RenderText(mode, text, carrier, kLevel);
  over.resize(static_cast<std::size_t>(seconds * dsp::kSampleRate), 0.0f);
  return over;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE.wav SECONDS [RATE] [CARRIER_HZ] [STATIONS]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
  const double carrier = argc > 4 ? std::atof(argv[4]) : 1000.0;
  const int stations = argc > 5 ? std::atoi(argv[5]) : 1;
  if (stations < 0 || stations > kMaxStations) {
    std::fprintf(stderr, "STATIONS is 0..%d\n", kMaxStations);
    return 2;
  }

  dsp::Channel channel(3);
  if (stations > 0) channel.addStation({dsp::PlayBuffer(Station(dsp::Mode{}, 0, carrier, seconds))});
  for (int i = 1; i < stations; ++i) {
    // 200 Hz apart from 400 Hz up, stepping over the first station's carrier.
    double hz = 400 + 200.0 * (i - 1);
    if (hz > carrier - 150) hz += 200;
    dsp::Station station{dsp::PlayBuffer(Station(ModeOf(i), i, hz, seconds))};
    station.gain = 0.5 + 0.1 * (i % 8);  // -6 dB to +1.5 dB around the first
    station.offsetHz = 0.3 * (i % 5);
    channel.addStation(std::move(station));
  }
  channel.setSnr(6.0, dsp::TextPower(dsp::Mode{}, kLevel));
  std::vector<float> band(static_cast<std::size_t>(seconds * dsp::kSampleRate));
  channel.process(band);

  softmodem_io::RateConverter up(softmodem_io::RateConverter::Direction::FromModem, rate, 0.0);
  std::vector<float> out;
  up.process(band, out);
  softmodem_io::WavWriter writer;
  if (!writer.open(argv[1], rate) || !writer.write(out) || !writer.close()) {
    std::fprintf(stderr, "%s\n", writer.errorText().c_str());
    return 1;
  }
  return 0;
}
