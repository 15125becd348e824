#include "band_radio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace modemsim {

namespace {

constexpr double kScopeMs = 40;
constexpr double kAfcMs = 100;
constexpr double kNoiseCharsPerSec = 1.5;

}  // namespace

BandRadio::BandRadio(std::uint32_t seed, board::Firmware firmware, board::Transcript& transcript)
    : rng_(seed), firmware_(firmware), transcript_(transcript), band_(rng_) {}

void BandRadio::Start(const board::ModemState& state) { state_ = state; }

void BandRadio::Advance(double ms) {
  now_ += ms;
  sinceText_ += ms;
  const Station* near = band_.Near(state_.carrierHz);
  if (near != tuned_ || !tunedLogged_) {
    char text[64];
    std::snprintf(text, sizeof text, "tuned %s at %g Hz", near ? near->call.c_str() : "none",
                  state_.carrierHz);
    transcript_.Line(text);
    tuned_ = near;
    tunedLogged_ = true;
  }
  // The modem does not listen while it transmits.
  const Station* heard = state_.transmitting ? nullptr : near;
  if (now_ >= nextAfc_) {
    nextAfc_ = now_ + kAfcMs;
    if (state_.afc && heard && std::abs(heard->freqHz - state_.carrierHz) >= 1) {
      state_.SetCarrier(state_.carrierHz + (heard->freqHz > state_.carrierHz ? 1 : -1));
    }
  }
  Hear(ms, heard);
  if (now_ >= nextScope_) {
    nextScope_ = std::max(nextScope_ + kScopeMs, now_ - kScopeMs);
    scope_.push_back(static_cast<std::uint8_t>(ScopeSample(heard)));
  }
}

void BandRadio::TakeHeard(std::string& text, std::vector<std::uint8_t>& scope) {
  text += text_;
  scope.insert(scope.end(), scope_.begin(), scope_.end());
  text_.clear();
  scope_.clear();
}

char BandRadio::NoiseChar() {
  static constexpr char kNoise[] = "eeettaoinshr   ";
  return kNoise[std::uniform_int_distribution<int>(0, sizeof kNoise - 2)(rng_)];
}

void BandRadio::Hear(double ms, const Station* station) {
  std::string text = band_.Advance(ms, station);
  if (state_.transmitting) return;
  std::uniform_real_distribution<double> chance(0, 1);
  if (station) {
    // Off by more than a few hertz, or in the wrong mode, the copy suffers.
    const double off = std::abs(station->freqHz - state_.carrierHz);
    const bool wrongMode = state_.qpsk || state_.rate != 31;
    const double garble = wrongMode ? 1.0 : std::clamp((off - 5) / 15, 0.0, 1.0);
    for (char& c : text) {
      if (chance(rng_) < garble) c = NoiseChar();
    }
  } else if (!state_.squelch || state_.monitor) {
    if (chance(rng_) < ms / 1000 * kNoiseCharsPerSec) text += NoiseChar();
  }
  text_ += text;
}

int BandRadio::ScopeSample(const Station* station) {
  // 128 points left and 120 steps make a turn: a steady signal holds the
  // needle, noise spins it.
  if (state_.transmitting) return 158;
  if (station) {
    const double off = station->freqHz - state_.carrierHz;
    return 158 + static_cast<int>(std::lround(off * 0.8)) + std::uniform_int_distribution<int>(-1, 1)(rng_);
  }
  return std::uniform_int_distribution<int>(0, 255)(rng_);
}

bool BandRadio::Spectrum(const board::ModemState& state, board::SpectrumFrame& frame) {
  const bool wide = state.view == board::SpecView::Wide;
  const double binHz = wide ? firmware_.wideHzPerBin : firmware_.narrowHzPerBin * state.ModeFactor();
  // The console draws bin b at x = (b + 256) mod 512 and reads x as a frequency.
  std::array<double, kBins> binFreq;
  for (int b = 0; b < kBins; ++b) {
    const int x = (b + 256) % kBins;
    binFreq[b] = wide ? x * binHz : state_.carrierHz + (x - 256) * binHz;
  }
  band_.Spectrum(binFreq, binHz, state.averaging, state_.transmitting ? state_.carrierHz : -1, frame);
  return true;
}

int BandRadio::SignalLevel() const {
  if (state_.transmitting) return 7;
  if (const Station* s = band_.Near(state_.carrierHz); s && s->onAir) {
    return std::clamp(7 - static_cast<int>(std::abs(s->freqHz - state_.carrierHz) / 5), 4, 7);
  }
  return 1;
}

}  // namespace modemsim
