// The squelch on a symbol trace: noise, a signal, noise again. It opens
// soon after a BPSK signal or QPSK reversals start and closes soon after
// they end; the fading measure tells a steady path from a swinging one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "code_check.h"
#include "pulse_filters.h"
#include "squelch.h"

namespace {

enum class Signal { BpskText, Reversals };

struct Case {
  const char* what;
  dsp::Modulation modulation;
  Signal signal;
  double swing;  // the signal's level swings by this share, over 4 s
  long closesWithin;  // symbols after the signal's end
  double fading;  // the fading share at the signal's end: below 0.2 (steady) or above 0.8
};

struct Trace {
  long firstOpen = -1, lastOpen = -1;
  float fadingAtEnd = 0;
};

// 300 symbols of noise, 400 of signal 10 dB over it, 300 of noise, at PSK31.
Trace Listen(const Case& k) {
  constexpr int kSps = dsp::PulseFilters::kSps;
  constexpr double kBaud = 31.25;
  const dsp::PulseFilters filters;
  dsp::Squelch squelch;
  squelch.configure(k.modulation, false, kBaud, filters.noiseGain());
  squelch.forgetFloor();
  squelch.restart();
  dsp::CodeCheck check;
  check.configure({dsp::Rate::Psk31, k.modulation, 5, false});
  check.reset();
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, std::sqrt(0.5f));
  const float amplitude = std::sqrt(10.0f * filters.noiseGain());
  Trace t;
  long wide = 0;
  for (long n = 0; n < 1000; ++n) {
    const bool on = n >= 300 && n < 700;
    const double level = 1.0 + k.swing * std::sin(2 * std::numbers::pi * double(n) / (4 * kBaud));
    const float a = on ? amplitude * float(level) : 0.0f;
    // The wide filter passes the signal at full strength, the noise as it is.
    for (int i = 0; i < kSps; ++i)
      squelch.pushWide(std::complex<float>(gauss(random), gauss(random)) + a, wide++);
    std::complex<float> s;
    switch (k.signal) {
      case Signal::BpskText:
        s = random() % 2 ? 1.0f : -1.0f;
        break;
      case Signal::Reversals:
        s = n % 2 ? 1.0f : -1.0f;
        break;
    }
    // What the decoders make of it: reversals are coded zeros, noise pairs
    // no code sequence explains.
    if (k.modulation == dsp::Modulation::Qpsk) {
      const bool zeros = on && k.signal == Signal::Reversals;
      check.pushPair(zeros || random() % 2 ? -1.0f : 1.0f, zeros || random() % 2 ? -1.0f : 1.0f);
      check.countSymbol();
      check.checkDecoded(zeros ? false : random() % 2 == 1, 0);
    }
    const float noise = std::sqrt(filters.noiseGain());
    const std::complex<float> u = a * s + noise * std::complex<float>(gauss(random), gauss(random));
    squelch.measureFading(std::abs(u));
    switch (squelch.update(u, check)) {
      case dsp::Squelch::Verdict::Open:
        squelch.setOpen(true);
        squelch.onOpen();
        check.onOpen();
        break;
      case dsp::Squelch::Verdict::Close:
        squelch.setOpen(false);
        break;
      case dsp::Squelch::Verdict::Keep:
        break;
    }
    if (squelch.open()) {
      if (t.firstOpen < 0) t.firstOpen = n;
      t.lastOpen = n;
    }
    if (n == 699) t.fadingAtEnd = squelch.fadingShare();
  }
  return t;
}

TEST(Squelch, OpensOnASignalAndClosesAfterIt) {
  const Case cases[] = {
      {"BPSK text", dsp::Modulation::Bpsk, Signal::BpskText, 0, 20, 0},
      {"BPSK text, swinging", dsp::Modulation::Bpsk, Signal::BpskText, 0.9, 30, 1},
      // QPSK closes on the energy's slow average (or the code check): from
      // 10 dB over the floor that takes it nearly 3 s at PSK31.
      {"QPSK reversals", dsp::Modulation::Qpsk, Signal::Reversals, 0, 90, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Trace t = Listen(k);
    EXPECT_GE(t.firstOpen, 300) << "open on noise";
    EXPECT_LT(t.firstOpen, 330) << "opens late";
    EXPECT_GE(t.lastOpen, 690) << "closed during the signal";
    EXPECT_LT(t.lastOpen, 700 + k.closesWithin) << "closes late";
    if (k.fading > 0.5)
      EXPECT_GT(t.fadingAtEnd, 0.8f);
    else
      EXPECT_LT(t.fadingAtEnd, 0.2f);
  }
}

}  // namespace
