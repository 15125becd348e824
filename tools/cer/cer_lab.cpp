/*
 * Sends known English text through a simulated channel into one receiver and scores what it
 * prints, or feeds the receiver noise alone and counts the characters. Both runs work block by
 * block at a 1000 Hz carrier.
 */
#include "cer_lab.h"

#include <algorithm>
#include <vector>

#include "english.h"
#include "receiver.h"
#include "text_metrics.h"
#include "transmitter.h"

namespace cer {

std::string EnglishText(int chars) {
  std::string text;
  while (int(text.size()) < chars) text.append(kEnglish);
  text.resize(std::size_t(chars));
  return text;
}

Outcome Measure(const Point& point) {
  Outcome outcome;
  outcome.sent = EnglishText(point.chars);
  // The receiver is set to the same 1000 Hz, so offsetHz is the tuning error its AFC has to take
  // up.
  std::vector<float> signal = dsp::RenderText(point.mode, outcome.sent, 1000.0, 255);
  const std::size_t lead = std::size_t(point.leadSeconds * dsp::kSampleRate);
  signal.insert(signal.begin(), lead, 0.0f);
  // Two more seconds let the receiver print its last characters. The size must be read before the
  // signal is moved away.
  const std::size_t total = signal.size() + 2 * dsp::kSampleRate;

  dsp::Channel channel(point.seed);
  dsp::Station station;
  station.source = dsp::PlayBuffer(std::move(signal));
  station.offsetHz = point.offsetHz;
  station.ppm = point.ppm;
  station.fading = point.fading;
  channel.addStation(std::move(station));
  channel.setSnr(point.snrDb, dsp::TextPower(point.mode, 255));

  dsp::Receiver rx;
  rx.setMode(point.mode);
  rx.setCarrier(1000.0);
  rx.setAfc(true);
  rx.setSquelch(point.squelch);
  rx.setHardDecisions(point.hardDecisions);
  dsp::TextCollector sink;
  std::vector<float> block(4000);
  // The last block may run past total, though audioSeconds reports total.
  for (std::size_t done = 0; done < total; done += block.size()) {
    channel.process(block);
    rx.process(block, sink);
  }
  outcome.received = std::move(sink.text);
  outcome.cer = dsp::CharacterErrorRate(outcome.sent, outcome.received);
  outcome.audioSeconds = double(total) / dsp::kSampleRate;
  return outcome;
}

std::size_t NoiseOnlyCharacters(const dsp::Mode& mode, double seconds, std::uint64_t seed) {
  dsp::Channel channel(seed);
  channel.setNoiseVariance(0.01);
  dsp::Receiver rx;
  rx.setMode(mode);
  rx.setCarrier(1000.0);
  rx.setAfc(true);
  rx.setSquelch(true);
  dsp::TextCollector sink;
  std::vector<float> block(4000);
  const auto total = std::size_t(seconds * dsp::kSampleRate);
  for (std::size_t done = 0; done < total; done += block.size()) {
    channel.process(block);
    rx.process(block, sink);
  }
  // Nothing was sent, so each character counted is a false one that passed the squelch.
  return sink.text.size();
}

}  // namespace cer
