/*
 * Renders an over as samples, passes it through a noisy test channel into a receiver, and scores
 * what is printed. RenderOver builds the signal with a chosen ending, and Latencies drives its own
 * transmitter so that it can note when each character starts. Every measurement makes its own
 * channel and receiver and feeds them block by block, the channel filling the block that the
 * receiver then reads. Receive and Latencies share Tune and so the same conditions, while
 * RetuneAway repeats that setup with fixed numbers.
 */
#include "over_lab.h"

#include <algorithm>
#include <numeric>

#include "receiver.h"
#include "transmitter.h"

namespace overs {

const char* NameOf(Ending ending) {
  switch (ending) {
    case Ending::Carrier:
      return "carrier";
    case Ending::Reversals:
      return "reversals";
    case Ending::Nothing:
      return "nothing";
  }
  return "?";
}

std::vector<float> RenderOver(const dsp::Mode& mode, std::string_view text, Ending ending) {
  if (ending == Ending::Carrier) return dsp::RenderText(mode, text, 1000.0, 255);
  dsp::Transmitter tx;
  tx.configure(mode);
  tx.setCarrier(1000.0);
  tx.setLevel(255);
  tx.startOver();
  const int symbol = dsp::Info(mode.rate).symbolSamples;
  std::vector<float> samples, block(std::size_t(symbol), 0.0f);
  std::size_t next = 0, started = 0;
  // Symbols sent after the last character began: its code word and the
  // "00" after it (12 symbols cover the longest used here), and for QPSK
  // the code's flush; with reversals a second of them on top.
  const int tail = 14 + (mode.modulation == dsp::Modulation::Qpsk ? tx.flushSymbols() : 0) +
                   (ending == Ending::Reversals ? int(dsp::kSampleRate / symbol) : 0);
  // -1 means the last character has not begun. Each pass of the loop makes one symbol, so once
  // set, left counts symbols down to the abort: for BPSK31 with reversals 14 + 31 = 45 more are
  // sent first.
  int left = -1;
  while (tx.active()) {
    while (next < text.size() && tx.room() > 0) tx.pushText(std::uint8_t(text[next++]));
    while (tx.takeSent()) ++started;
    if (started == text.size() && left < 0) left = tail;
    if (left == 0) tx.abort();
    if (left > 0) --left;
    const std::size_t sent = tx.process(block);
    samples.insert(samples.end(), block.begin(), block.begin() + std::ptrdiff_t(sent));
  }
  return samples;
}

std::size_t CharactersAfter(std::string_view sent, std::string_view received) {
  // Edit distances from sent to every head of received: the last row of
  // the table.
  std::vector<std::size_t> row(received.size() + 1), next(received.size() + 1);
  // Row 0 compares an empty sent with each head of received, which costs one insertion per
  // character: 0, 1, 2 and so on.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= sent.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= received.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (sent[i - 1] == received[j - 1] ? 0 : 1)});
    std::swap(row, next);
  }
  // The <= moves ties to the longest head, so a wrong last character counts as a misprint and not
  // as an extra one. For sent "ab" and received "ax" the row is 2, 1, 1, best ends at 2 and the
  // result is 0; for "abx" it is 2, 1, 0, 1 and the result is 1.
  std::size_t best = 0;
  for (std::size_t j = 0; j <= received.size(); ++j)
    if (row[j] <= row[best]) best = j;
  return received.size() - best;
}

namespace {

// The over as the receiver meets it: in the channel's noise, off the
// receiver's carrier, with AFC and squelch on.
void Tune(const Over& over, std::vector<float> signal, dsp::Channel& channel, dsp::Receiver& rx) {
  dsp::Station station;
  station.source = dsp::PlayBuffer(std::move(signal));
  station.offsetHz = over.offsetHz;
  station.ppm = over.ppm;
  channel.addStation(std::move(station));
  // The SNR refers to text power at level 255, the level at which the overs here are rendered;
  // change the two together.
  channel.setSnr(over.snrDb, dsp::TextPower(over.mode, 255));
  rx.setMode(over.mode);
  rx.setCarrier(1000.0);
  rx.setAfc(true);
  rx.setSquelch(true);
}

}  // namespace

Heard Receive(const Over& over) {
  std::vector<float> signal = RenderOver(over.mode, over.text, over.ending);
  signal.insert(signal.begin(), std::size_t(over.leadSeconds * dsp::kSampleRate), 0.0f);
  const std::size_t total = signal.size() + std::size_t(over.tailSeconds * dsp::kSampleRate);
  dsp::Channel channel(over.seed);
  dsp::Receiver rx;
  Tune(over, std::move(signal), channel, rx);
  dsp::TextCollector sink;
  std::vector<float> block(1000);
  for (std::size_t done = 0; done < total; done += block.size()) {
    channel.process(block);
    rx.process(block, sink);
  }
  Heard heard;
  heard.text = std::move(sink.text);
  heard.firstRight = !heard.text.empty() && !over.text.empty() && heard.text[0] == over.text[0];
  heard.after = CharactersAfter(over.text, heard.text);
  return heard;
}

std::vector<double> Latencies(const Over& over) {
  // The over, and the sample at which each character began to be sent.
  dsp::Transmitter tx;
  tx.configure(over.mode);
  tx.setCarrier(1000.0);
  tx.setLevel(255);
  tx.startOver();
  const int symbol = dsp::Info(over.mode.rate).symbolSamples;
  const std::size_t lead = std::size_t(over.leadSeconds * dsp::kSampleRate);
  std::vector<float> signal(lead, 0.0f), block(std::size_t(symbol), 0.0f);
  std::vector<std::size_t> begun;
  std::size_t next = 0;
  while (begun.size() < over.text.size()) {
    while (next < over.text.size() && tx.room() > 0) tx.pushText(std::uint8_t(over.text[next++]));
    // Characters reported after this call began somewhere in this block and are stamped with its
    // first sample. That works only because signal grows after they are taken, and it makes the
    // stamps good to one symbol.
    const std::size_t sent = tx.process(block);
    while (tx.takeSent()) begun.push_back(signal.size());
    signal.insert(signal.end(), block.begin(), block.begin() + std::ptrdiff_t(sent));
  }
  // Called only once the last character has begun; the loop below then collects the rest of its
  // code and the ending.
  tx.endOver();
  while (tx.active()) {
    const std::size_t sent = tx.process(block);
    signal.insert(signal.end(), block.begin(), block.begin() + std::ptrdiff_t(sent));
  }
  const std::size_t total = signal.size() + std::size_t(over.tailSeconds * dsp::kSampleRate);
  dsp::Channel channel(over.seed);
  dsp::Receiver rx;
  Tune(over, std::move(signal), channel, rx);
  struct Timed final : dsp::ReceiverSink {
    void onText(std::uint8_t byte) override {
      text.push_back(char(byte));
      at.push_back(now);
    }
    void onScope(std::uint8_t) override {}
    std::string text;
    std::vector<std::size_t> at;
    std::size_t now = 0;
  } sink;
  std::vector<float> chunk(std::size_t(dsp::kSampleRate / 100));
  for (; sink.now < total; sink.now += chunk.size()) {
    channel.process(chunk);
    rx.process(chunk, sink);
  }
  std::vector<double> latencies;
  // Times are paired by index, so one missing or extra character would match every later one with
  // the wrong start.
  if (sink.text != over.text) return latencies;
  // A character is stamped with the start of its chunk but is available only at the end, hence the
  // added chunk length. With 80-sample chunks, one printed in the chunk at 16000 whose successor
  // began at 15000 took 1080 samples, 0.135 s.
  for (std::size_t i = 0; i + 1 < begun.size(); ++i)
    latencies.push_back(double(sink.at[i] + chunk.size() - begun[i + 1]) / dsp::kSampleRate);
  return latencies;
}

Retune RetuneAway(const dsp::Mode& mode, std::uint64_t seed) {
  // Long enough that the station is still sending throughout the 10 s run, so the click leaves a
  // live signal behind.
  std::string text;
  while (text.size() < 2000) text += "the quick brown fox jumps over the lazy dog 0123456789 ";
  dsp::Channel channel(seed);
  dsp::Station station;
  station.source = dsp::PlayBuffer(dsp::RenderText(mode, text, 1000.0, 255));
  station.offsetHz = 12;
  station.ppm = 100;
  channel.addStation(std::move(station));
  channel.setSnr(10, dsp::TextPower(mode, 255));
  dsp::Receiver rx;
  rx.setMode(mode);
  rx.setCarrier(1000.0);
  rx.setAfc(true);
  rx.setSquelch(true);
  dsp::TextCollector sink;
  std::vector<float> block(160);  // 20 ms
  for (int i = 0; i < 6 * dsp::kSampleRate / 160; ++i) {
    channel.process(block);
    rx.process(block, sink);
  }
  rx.setCarrier(2000.0);
  const std::size_t before = sink.text.size();
  Retune retune;
  for (int i = 0; i < 4 * dsp::kSampleRate / 160; ++i) {
    channel.process(block);
    rx.process(block, sink);
    // Overwritten each time DCD is seen on, so a drop followed by a return counts up to the
    // return. Block i = 9 gives 0.2 s; 4.0 means it was still on at the end.
    if (rx.dcd()) retune.dcdSeconds = (i + 1) * 160.0 / dsp::kSampleRate;
  }
  retune.printed = sink.text.size() - before;
  return retune;
}

}  // namespace overs
