#include "modem_core.h"

#include <algorithm>
#include <optional>

#include "bandpass.h"
#include "receiver.h"
#include "spectrum.h"
#include "transmitter.h"

namespace softmodem {

namespace {

constexpr std::size_t kMaxScopeBacklog = 512;
constexpr std::size_t kMaxTextBacklog = 4096;

bool SameMode(const dsp::Mode& a, const dsp::Mode& b) {
  return a.rate == b.rate && a.modulation == b.modulation && a.constraintLength == b.constraintLength &&
         a.reverse == b.reverse;
}

}  // namespace

struct ModemCore::Parts final : dsp::ReceiverSink, dsp::SpectrumSink {
  dsp::Receiver receiver;
  dsp::Transmitter transmitter;
  dsp::Spectrum spectrum;
  std::array<std::uint8_t, dsp::Spectrum::kBins> frame{};
  bool frameReady = false;
  std::optional<dsp::Spectrum::View> view;  // none until the first is chosen
  double modeFactor = 0;
  dsp::Bandpass bandpass;
  bool bandpassOn = false;
  std::vector<float> filtered;
  std::string text;
  std::vector<std::uint8_t> scope;
  std::unique_ptr<dsp::BandDecoder> band;
  dsp::BandSink* bandSink = nullptr;

  void onText(std::uint8_t byte) override {
    if (text.size() < kMaxTextBacklog) text.push_back(static_cast<char>(byte));
  }
  void onScope(std::uint8_t sample) override {
    if (scope.size() < kMaxScopeBacklog) scope.push_back(sample);
  }
  void onSpectrum(std::span<const std::uint8_t> bins) override {
    std::copy_n(bins.begin(), std::min(bins.size(), frame.size()), frame.begin());
    frameReady = true;
  }
};

ModemCore::ModemCore(bool singleMode, double spectrumFramesPerSecond) : parts_(std::make_unique<Parts>()) {
  parts_->spectrum.setScale(singleMode ? dsp::Spectrum::Scale::SingleMode : dsp::Spectrum::Scale::MultiMode);
  parts_->spectrum.setFramesPerSecond(spectrumFramesPerSecond);
  parts_->text.reserve(kMaxTextBacklog);
  parts_->scope.reserve(kMaxScopeBacklog);
}

ModemCore::~ModemCore() = default;

void ModemCore::setMode(const dsp::Mode& mode) {
  if (!SameMode(mode, parts_->receiver.mode())) parts_->receiver.setMode(mode);
  parts_->transmitter.configure(mode);
}

void ModemCore::tune(double hz) {
  parts_->receiver.setCarrier(hz);
  parts_->bandpass.setCarrier(hz);
  if (!parts_->transmitter.active()) parts_->transmitter.setCarrier(hz);
}

void ModemCore::setAfc(bool on) { parts_->receiver.setAfc(on); }
void ModemCore::setSquelch(bool on) { parts_->receiver.setSquelch(on); }
void ModemCore::setMonitor(bool on) { parts_->receiver.setMonitor(on); }
bool ModemCore::setCoefficients(dsp::Rate rate, std::span<const float> taps) {
  return parts_->receiver.setCoefficients(rate, taps);
}
void ModemCore::setBandpass(bool on) { parts_->bandpassOn = on; }

void ModemCore::receive(std::span<const float> samples, bool deaf) {
  Parts& p = *parts_;
  if (p.view != dsp::Spectrum::View::Off) {
    p.spectrum.setCarrier(p.receiver.carrier());
    p.spectrum.process(samples, p);
  }
  if (deaf) return;
  if (p.band) {
    p.band->setMain(p.receiver.carrier(), p.receiver.mode());
    p.band->process(samples, *p.bandSink);
  }
  if (p.bandpassOn) {
    p.filtered.resize(samples.size());
    p.bandpass.setCarrier(p.receiver.carrier());
    p.bandpass.process(samples, p.filtered);
    samples = p.filtered;
  }
  p.receiver.process(samples, p);
}

void ModemCore::takeHeard(std::string& text, std::vector<std::uint8_t>& scope) {
  text += parts_->text;
  scope.insert(scope.end(), parts_->scope.begin(), parts_->scope.end());
  parts_->text.clear();
  parts_->scope.clear();
}

double ModemCore::carrier() const { return parts_->receiver.carrier(); }
dsp::Mode ModemCore::mode() const { return parts_->receiver.mode(); }

void ModemCore::setBand(dsp::BandSink* sink, bool decoding) {
  parts_->bandSink = sink;
  if (!sink) {
    parts_->band.reset();
    return;
  }
  if (!parts_->band) parts_->band = std::make_unique<dsp::BandDecoder>();
  parts_->band->setDecoding(decoding);
}

int ModemCore::level() const { return parts_->receiver.level(); }
bool ModemCore::dcd() const { return parts_->receiver.dcd(); }

void ModemCore::setAveraging(bool on) { parts_->spectrum.setAveraging(on); }
void ModemCore::setSpectrumView(dsp::Spectrum::View view, double modeFactor) {
  Parts& p = *parts_;
  if (view != p.view) {
    p.view = view;
    p.spectrum.setView(view);
    p.frameReady = false;
  }
  if (modeFactor != p.modeFactor) {
    p.modeFactor = modeFactor;
    p.spectrum.setModeFactor(modeFactor);
  }
}

bool ModemCore::takeSpectrum(std::array<std::uint8_t, dsp::Spectrum::kBins>& frame) {
  if (!parts_->frameReady) return false;
  frame = parts_->frame;
  parts_->frameReady = false;
  return true;
}

void ModemCore::setLevel(int level) { parts_->transmitter.setLevel(level); }
void ModemCore::setCall(std::string_view call) { parts_->transmitter.setCall(call); }
void ModemCore::setCwid(bool on) { parts_->transmitter.setCwid(on); }
void ModemCore::startOver() {
  // Transmit on the carrier the receiver tracks.
  parts_->transmitter.setCarrier(parts_->receiver.carrier());
  parts_->transmitter.startOver();
}
void ModemCore::endOver() { parts_->transmitter.endOver(); }
void ModemCore::sendCwidNow() {
  if (!parts_->transmitter.active()) parts_->transmitter.setCarrier(parts_->receiver.carrier());
  parts_->transmitter.sendCwidNow();
}
void ModemCore::abort() { parts_->transmitter.abort(); }
bool ModemCore::wantsText() const { return parts_->transmitter.wantsText(); }
void ModemCore::pushText(std::uint8_t byte) { parts_->transmitter.pushText(byte); }
bool ModemCore::transmitting() const { return parts_->transmitter.active(); }
std::size_t ModemCore::fill(std::span<float> out) { return parts_->transmitter.process(out); }

}  // namespace softmodem
