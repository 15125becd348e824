#pragma once
// liquid-dsp, for dsp's own .cpp files only. Its header names a global type
// `modem`, which is also the protocol's namespace: the type is renamed on the
// way in (we use none of liquid's modems). <complex> comes first so that
// liquid's complex type is std::complex.
#include <complex>

#define modem liquid_modem
#include <liquid/liquid.h>
#undef modem
