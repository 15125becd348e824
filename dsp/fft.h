#pragma once
// A forward complex FFT of fixed size on buffers it owns (liquid-dsp's,
// behind fft.cpp).
#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace dsp {

class Fft {
 public:
  explicit Fft(unsigned size);
  ~Fft();
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  std::span<std::complex<float>> input() { return in_; }
  std::span<const std::complex<float>> output() const { return out_; }
  void execute();
  std::size_t size() const { return in_.size(); }

 private:
  struct Plan;
  std::vector<std::complex<float>> in_, out_;
  std::unique_ptr<Plan> plan_;
};

}  // namespace dsp
