#include "signal_files.h"

#include <vector>

#include "channel.h"
#include "receiver.h"
#include "transmitter.h"
#include "wav_file.h"

namespace signal_files {

namespace {

dsp::Mode ModeOf(const Signal& signal) {
  dsp::Mode mode;
  for (const dsp::RateInfo& info : dsp::kRates) {
    if (std::string(info.name) == "PSK" + std::to_string(signal.rate)) mode.rate = info.rate;
  }
  if (signal.constraintLength > 0) {
    mode.modulation = dsp::Modulation::Qpsk;
    mode.constraintLength = signal.constraintLength;
  }
  return mode;
}

}  // namespace

bool WriteOver(const std::string& path, const Signal& signal, const std::string& text, double snrDb,
               double leadSeconds, std::string* error) {
  const dsp::Mode mode = ModeOf(signal);
  std::vector<float> over = dsp::RenderText(mode, text, signal.carrierHz, 128);
  const auto lead = static_cast<std::size_t>(leadSeconds * dsp::kSampleRate);
  std::vector<float> samples(lead, 0.0f);
  samples.insert(samples.end(), over.begin(), over.end());
  samples.resize(samples.size() + dsp::kSampleRate, 0.0f);

  dsp::Channel channel(7);
  channel.addStation({dsp::PlayBuffer(samples)});
  channel.setSnr(snrDb, dsp::TextPower(mode, 128));
  std::vector<float> band(samples.size());
  channel.process(band);

  softmodem_io::WavWriter writer;
  if (!writer.open(path, dsp::kSampleRate) || !writer.write(band) || !writer.close()) {
    *error = writer.errorText();
    return false;
  }
  return true;
}

std::string Decode(const std::string& path, const Signal& signal, std::string* error) {
  softmodem_io::WavReader reader;
  if (!reader.open(path)) {
    *error = reader.errorText();
    return {};
  }
  dsp::Receiver receiver;
  receiver.setMode(ModeOf(signal));
  receiver.setCarrier(signal.carrierHz);
  receiver.setSquelch(false);
  dsp::TextCollector sink;
  if (reader.sampleRate() != dsp::kSampleRate) {
    *error = path + ": not at 8000 Hz";
    return {};
  }
  std::vector<float> block(4096);
  while (const std::size_t n = reader.read(block))
    receiver.process(std::span<const float>(block.data(), n), sink);
  // Weak noise after the recording keeps the receiver's clock running, so
  // the decoder lets out the last character it still holds.
  dsp::GaussianNoise noise(11);
  std::vector<float> tail(3 * dsp::kSampleRate);
  for (float& v : tail) v = static_cast<float>(0.001 * noise.next());
  receiver.process(tail, sink);
  return sink.text;
}

}  // namespace signal_files
