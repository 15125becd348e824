// The demo band's stations as the main receiver hears them, one at a time:
// each in its own mode and rate, the weak one and the close pair included.
#include "demo_band.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver.h"

namespace {

TEST(DemoBand, EveryStationDecodesInItsOwnMode) {
  struct Case {
    const char* what;
    double hz;
    dsp::Mode mode;
    const char* call;
  };
  const dsp::Mode qpsk31{dsp::Rate::Psk31, dsp::Modulation::Qpsk, 5, false};
  const dsp::Mode bpsk62{dsp::Rate::Psk62, dsp::Modulation::Bpsk, 5, false};
  const std::vector<Case> cases = {
      {"BPSK31", 1500, {}, "Q3KLM"},
      {"QPSK31", 1250, qpsk31, "Q6JKL"},
      {"PSK63", 1790, bpsk62, "Q8MNO"},
      {"the lower of the close pair", 2480, {}, "Q5GHI"},
      {"the upper of the close pair", 2555, {}, "Q9STU"},
      {"the weak one", 3000, {}, "Q7WEK"},
  };
  std::vector<dsp::Receiver> receivers(cases.size());
  std::vector<dsp::TextCollector> heard(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    receivers[i].setMode(cases[i].mode);
    receivers[i].setCarrier(cases[i].hz);
  }
  softmodem::DemoBand band(1, 6.0);
  std::vector<float> block(800);
  // Long enough for every station's over and a pause.
  for (int n = 0; n < 40 * 10; ++n) {
    band.Generate(block);
    for (std::size_t i = 0; i < cases.size(); ++i) receivers[i].process(block, heard[i]);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_NE(heard[i].text.find(std::string("de ") + cases[i].call), std::string::npos) << heard[i].text;
  }
}

}  // namespace
