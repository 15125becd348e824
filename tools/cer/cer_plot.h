#pragma once
// The sensitivity tables as Markdown and as an SVG plot.
#include <string>
#include <utility>
#include <vector>

namespace cer {

struct PlotCurve {
  std::string name;
  std::vector<double> snrs, cers;
};

// Character error rate of ideal differential BPSK at 31.25 Bd: bit error
// rate 0.5 exp(-Eb/N0), a character failing on any of its mean bits.
double TheoryCer(double snrDb, double bitsPerChar);

struct PlotPanel {
  std::string title;
  std::vector<PlotCurve> curves;
  double snrFrom, snrTo;
  bool theory;  // draw the DBPSK31 curve
};
// Panels two a row.
std::string Plot(const std::vector<PlotPanel>& panels, double bitsPerChar);
// locked: the QPSK31 curves with the station on the receiver's carrier.
std::string Markdown(const std::vector<PlotCurve>& awgn, const std::vector<PlotCurve>& fading,
                     const std::vector<PlotCurve>& locked,
                     const std::vector<std::pair<std::string, std::size_t>>& noise, int chars, int seeds,
                     double noiseMinutes);

}  // namespace cer
