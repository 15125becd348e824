#pragma once
// The demo band as audio: the simulated band's stations sending their texts
// as real PSK31, and a few of the band's own in other modes and rates (QPSK31,
// PSK63, a weak one, two close together), through the test channel (noise,
// small offsets, clock error) with each station's carrier wandering a little.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "channel.h"

namespace softmodem {

class DemoBand {
 public:
  explicit DemoBand(std::uint64_t seed, double snrDb = 6.0);
  ~DemoBand();
  DemoBand(const DemoBand&) = delete;
  DemoBand& operator=(const DemoBand&) = delete;

  // The next samples of the band at 8000 Hz.
  void Generate(std::span<float> out);

  struct Sender;

 private:
  std::vector<std::shared_ptr<Sender>> senders_;
  dsp::Channel channel_;
};

}  // namespace softmodem
