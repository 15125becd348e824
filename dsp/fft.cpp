/*
 * Ties one liquid-dsp plan to each object's lifetime.
 */
#include "fft.h"

#include "liquid_api.h"

namespace dsp {

struct Fft::Plan {
  fftplan plan;
};

// The plan keeps both buffers' addresses, so they are sized first and must never reallocate.
Fft::Fft(unsigned size)
    : in_(size),
      out_(size),
      plan_(std::make_unique<Plan>(fft_create_plan(size, in_.data(), out_.data(), LIQUID_FFT_FORWARD, 0))) {}

Fft::~Fft() { fft_destroy_plan(plan_->plan); }

void Fft::execute() { fft_execute(plan_->plan); }

}  // namespace dsp
