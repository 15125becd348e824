#include "cer_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace cer {

namespace {
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                    "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939",
                                    "#8c6d31", "#843c39", "#7b4173", "#3182bd"};
constexpr double kLowest = 1e-4;  // 0.01 %: zero errors are drawn here

struct Panel {
  double x0, y0, w, h;
  double snrFrom, snrTo;
  double x(double snr) const { return x0 + (snr - snrFrom) / (snrTo - snrFrom) * w; }
  double y(double cer) const {
    const double l = std::log10(std::clamp(cer, kLowest, 1.0));
    return y0 + (-l / 4.0) * h;
  }
};

std::string Format(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

void DrawPanel(std::ostringstream& s, const Panel& p, const std::string& title,
               const std::vector<PlotCurve>& curves, double bitsPerChar, bool theory) {
  s << "<rect x='" << p.x0 << "' y='" << p.y0 << "' width='" << p.w << "' height='" << p.h
    << "' fill='white' stroke='black'/>\n";
  s << "<text x='" << p.x0 + p.w / 2 << "' y='" << p.y0 - 10 << "' text-anchor='middle' font-size='15'>"
    << title << "</text>\n";
  for (int d = 0; d <= 4; ++d) {
    const double cer = std::pow(10.0, -d), y = p.y(cer);
    s << Format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/>\n", p.x0, y, p.x0 + p.w, y);
    const char* label[] = {"100 %", "10 %", "1 %", "0.1 %", "0.01 %"};
    s << Format("<text x='%.1f' y='%.1f' text-anchor='end' font-size='11'>", p.x0 - 4, y + 4) << label[d]
      << "</text>\n";
  }
  for (double snr = std::ceil(p.snrFrom / 2) * 2; snr <= p.snrTo; snr += 2) {
    const double x = p.x(snr);
    s << Format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#eee'/>\n", x, p.y0, x, p.y0 + p.h);
    s << Format("<text x='%.1f' y='%.1f' text-anchor='middle' font-size='11'>%.0f</text>\n", x,
                p.y0 + p.h + 14, snr);
  }
  s << Format("<text x='%.1f' y='%.1f' text-anchor='middle' font-size='12'>SNR in 3000 Hz (dB)</text>\n",
              p.x0 + p.w / 2, p.y0 + p.h + 32);
  if (theory) {
    s << "<polyline fill='none' stroke='black' stroke-dasharray='6,4' stroke-width='1.5' points='";
    for (double snr = p.snrFrom; snr <= p.snrTo; snr += 0.25) {
      const double c = TheoryCer(snr, bitsPerChar);
      if (c < kLowest) break;
      s << Format("%.1f,%.1f ", p.x(snr), p.y(c));
    }
    s << "'/>\n";
  }
  double legendY = p.y0 + 16;
  const auto legend = [&](const std::string& name, const std::string& colour, bool dashed) {
    s << Format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke-width='2' ", p.x0 + p.w - 118,
                legendY - 4, p.x0 + p.w - 96, legendY - 4)
      << "stroke='" << colour << "'" << (dashed ? " stroke-dasharray='6,4'" : "") << "/>\n";
    s << Format("<text x='%.1f' y='%.1f' font-size='11'>", p.x0 + p.w - 92, legendY) << name << "</text>\n";
    legendY += 14;
  };
  if (theory) legend("DBPSK31 theory", "black", true);
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const std::string colour = kColours[i % (sizeof kColours / sizeof *kColours)];
    const auto& c = curves[i];
    s << "<polyline fill='none' stroke='" << colour << "' stroke-width='1.8' points='";
    for (std::size_t k = 0; k < c.snrs.size(); ++k) s << Format("%.1f,%.1f ", p.x(c.snrs[k]), p.y(c.cers[k]));
    s << "'/>\n";
    for (std::size_t k = 0; k < c.snrs.size(); ++k)
      s << Format("<circle cx='%.1f' cy='%.1f' r='2.5' ", p.x(c.snrs[k]), p.y(c.cers[k])) << "fill='"
        << colour << "'/>\n";
    legend(c.name, colour, false);
  }
}
}  // namespace

double TheoryCer(double snrDb, double bitsPerChar) {
  const double ebn0 = std::pow(10.0, snrDb / 10.0) * 3000.0 / 31.25;
  const double ber = 0.5 * std::exp(-ebn0);
  return 1.0 - std::pow(1.0 - ber, bitsPerChar);
}

std::string Plot(const std::vector<PlotPanel>& panels, double bitsPerChar) {
  const int rows = int(panels.size() + 1) / 2;
  const int height = 70 + rows * 500;
  std::ostringstream s;
  s << "<svg xmlns='http://www.w3.org/2000/svg' width='1160' height='" << height
    << "' font-family='sans-serif'>\n";
  s << "<rect width='1160' height='" << height << "' fill='white'/>\n";
  s << "<text x='580' y='24' text-anchor='middle' font-size='17'>Character error rate against SNR "
       "(station 20 Hz off with AFC, 200 ppm, squelch on)</text>\n";
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const auto& p = panels[i];
    const Panel frame{
        70.0 + 580.0 * double(i % 2), 70.0 + 500.0 * double(i / 2), 500, 400, p.snrFrom, p.snrTo};
    DrawPanel(s, frame, p.title, p.curves, bitsPerChar, p.theory);
  }
  s << "</svg>\n";
  return s.str();
}

std::string Markdown(const std::vector<PlotCurve>& awgn, const std::vector<PlotCurve>& fading,
                     const std::vector<PlotCurve>& locked,
                     const std::vector<std::pair<std::string, std::size_t>>& noise, int chars, int seeds,
                     double noiseMinutes) {
  std::ostringstream s;
  s << "# Sensitivity of the modem in software\n\n"
       "Measured with `cer_table --write-docs docs` (tools/cer); this file and [cer.svg](cer.svg) are its "
       "output.\n\n"
       "![CER against SNR](cer.svg)\n\n"
       "## Conditions\n\n"
       "- "
    << chars << " characters of plain English a point, " << seeds
    << " fixed seed(s); character error rate (CER) is the Levenshtein distance between the sent and the\n"
       "  printed text over the sent length, so lost, garbled and extra characters all count.\n"
       "- SNR is the average power of the signal while it sends text over the noise power in 3000 Hz.\n"
       "- The receiver starts on 3 s of noise alone; the station is 20 Hz off the receiver's carrier with "
       "AFC\n"
       "  on and its clock is 200 ppm fast; the squelch is on, so the first characters count as lost until "
       "DCD\n"
       "  opens.\n"
       "- The dashed curve is ideal differential BPSK at 31.25 Bd (bit error rate 0.5 exp(-Eb/N0)), turned "
       "into\n"
       "  a CER with the mean varicode length of the text including the two-bit gap.\n"
       "- `H` after a QPSK mode means the same Viterbi decoder fed hard decisions, as other programs of the\n"
       "  field do; the others get soft decisions. `K` is the constraint length of the code.\n\n"
       "## Why it copies well\n\n"
       "- The receive filter is matched to the Hann pulse, and the decoders score each symbol against the\n"
       "  pulse's overlap with its neighbours instead of suffering that overlap as noise.\n"
       "- BPSK: a small trellis over the carrier's phase (2 states) scores every phase shift; with the\n"
       "  carrier tracked coherently this gains over plain differential detection.\n"
       "- QPSK: one Viterbi trellis carries the code's state and the carrier's phase (4 x 2^(K-1) states)\n"
       "  and is fed the symbols themselves, so a symbol hit by noise costs the two phase steps it touches\n"
       "  once, where detecting each step on its own would hand the decoder two errors. Branches that slip\n"
       "  the carrier a quarter turn let it ride through a slip of the carrier loop; they cost 9 nats on a\n"
       "  steady signal, where the loop hardly ever slips, and 3 nats on a fading path and over the first\n"
       "  thousand symbols of a station just found, where it slips more often. The hard-decision curves\n"
       "  (`H`) decode each step on its own.\n"
       "- The AFC finds a BPSK station from the line of the squared signal in a 512-point FFT. It finds a\n"
       "  QPSK station from its reversals (preamble, idle): two plain tones half a symbol rate either side\n"
       "  of the carrier, which stand out of the noise far better than any squared line; in text only the\n"
       "  fourth power shows a line. The symbols' fourth power then fixes the carrier to a few hundredths\n"
       "  of a hertz before the squelch opens and follows a drift; its line is the wider in hertz the\n"
       "  faster the rate, and so is its search (1.5 Hz either side at PSK31, 6 Hz at PSK124). Near\n"
       "  threshold the decision-directed loop narrows once DCD has held a while, and for QPSK its\n"
       "  frequency term learns slowly, so that noisy decisions do not walk it off the station; it also\n"
       "  takes in no phase error larger than 0.2 rad, as many of those are wrong decisions, which lowers\n"
       "  the errors near threshold most at PSK62 and PSK124. On a station held well over its threshold\n"
       "  the loop stays wide. BPSK's does from about -12 dB at BPSK31 and learns a drift quickly: BPSK31\n"
       "  follows 1 Hz/s at -10 dB. QPSK's does from some 6 dB over its threshold, as wide in hertz at\n"
       "  every rate and without a quick drift term, which there now and then ran away on a steady\n"
       "  station: QPSK31 and QPSK62 follow 0.3 Hz/s at -8 dB, and QPSK42 there follows 1 Hz/s that starts\n"
       "  while it holds the station. On a steady signal some 10 dB over QPSK's threshold the turn of the\n"
       "  symbols' fourth (BPSK: second) power from one to the next measures the frequency outright, and\n"
       "  for QPSK so does the fourth power's turn over a quarter symbol, which a loop a quarter of the\n"
       "  symbol rate off does not fool; both act from before the squelch opens. From there QPSK follows\n"
       "  1 Hz/s, at PSK16 and PSK21 with a few more characters lost at the start. Until the fading\n"
       "  measure has seen the path, QPSK takes a station as steady and the quarter-symbol detector acts\n"
       "  from some 6 dB over threshold, which pulls in a station found drifting. Nearer its threshold the\n"
       "  loop loses a drifting station, and the symbols' fourth power finds it again: over the last two\n"
       "  seconds its line is looked for at trial drift rates up to 1.2 Hz/s, and where two looks agree\n"
       "  the carrier moves onto the station and drifts with it ahead of the loop. The fourth power folds\n"
       "  offsets a quarter of the symbol rate apart: a look after an earlier one unfolds them by its\n"
       "  drift, a first look takes the station to be on the side it drifts to. Over 8 channel seeds,\n"
       "  found drifting 1 Hz/s at -8 dB, QPSK31 to QPSK62 follow on 3 to 7 (none before); drifting\n"
       "  0.3 Hz/s at -10 dB, QPSK31 and QPSK42 follow on 6 to 8 and QPSK62 on 2 (none before). Found\n"
       "  drifting at -5 dB, QPSK62 and QPSK124 follow with K5 and K9 on all 24 seeds (70 of those 96\n"
       "  before), and QPSK124 also at -8 and -7 dB, 2 to 3 dB over its threshold, on 25 of 32 runs (none\n"
       "  before). A station that starts to drift while held at -9 dB is lost for some seconds: 6 to 25 %\n"
       "  of its text (37 to 55 % before). The search reaches an eighth of the symbol rate, 2 Hz at PSK16,\n"
       "  which a station drifting there 1 Hz/s has passed before its line shows; and it does not act on a\n"
       "  fading path, whose phase wanders like a drift.\n"
       "- QPSK's squelch opens and holds on the main decoder's own check: its output, encoded again,\n"
       "  agrees with what was received. A decoder error event does not close it while the energy\n"
       "  shows the station is still there; a lock lost for seconds does.\n"
       "- The squelch drops only what the decoders made of symbols from before the carrier was found, so\n"
       "  the text copies from its first character.\n\n";
  const auto table = [&](const std::vector<PlotCurve>& curves, const char* title) {
    s << "## " << title << "\n\n";
    for (const auto& c : curves) {
      s << "**" << c.name << "**\n\n| SNR (dB) |";
      for (const double snr : c.snrs) s << ' ' << Format("%g", snr) << " |";
      s << "\n|---|";
      for (std::size_t k = 0; k < c.snrs.size(); ++k) s << "---|";
      s << "\n| CER (%) |";
      for (const double cer : c.cers) s << ' ' << Format("%.2f", 100 * cer) << " |";
      s << "\n\n";
    }
  };
  // The goals, read off the curves (log-linear between measured points).
  const auto findIn = [](const std::vector<PlotCurve>& curves, const std::string& name) -> const PlotCurve* {
    for (const auto& c : curves)
      if (c.name == name) return &c;
    return nullptr;
  };
  const auto find = [&](const std::string& name) { return findIn(awgn, name); };
  const auto cerAt = [](const PlotCurve& c, double snr) {
    for (std::size_t k = 0; k + 1 < c.snrs.size(); ++k)
      if (c.snrs[k] <= snr && snr <= c.snrs[k + 1]) {
        const double f = (snr - c.snrs[k]) / (c.snrs[k + 1] - c.snrs[k]);
        const double a = std::log10(std::max(c.cers[k], kLowest)),
                     b = std::log10(std::max(c.cers[k + 1], kLowest));
        return std::pow(10.0, a + f * (b - a));
      }
    return -1.0;
  };
  const auto snrFor = [](const PlotCurve& c, double cer) {
    for (std::size_t k = 0; k + 1 < c.snrs.size(); ++k)
      if (c.cers[k] > cer && c.cers[k + 1] <= cer) {
        const double a = std::log10(c.cers[k]), b = std::log10(std::max(c.cers[k + 1], kLowest));
        return c.snrs[k] + (std::log10(cer) - a) / (b - a) * (c.snrs[k + 1] - c.snrs[k]);
      }
    return 99.0;
  };
  s << "## The goals, read off the curves\n\n| goal | measured |\n|---|---|\n";
  if (const auto* b = find("BPSK31")) {
    s << "| BPSK31 at most 2 % CER at -12.5 dB | " << Format("%.2f %%", 100 * cerAt(*b, -12.5)) << " |\n";
    s << "| BPSK31 at most 0.5 % at -10 dB | " << Format("%.2f %%", 100 * cerAt(*b, -10)) << " |\n";
  }
  const auto* soft = find("QPSK31K5");
  const auto* hard = find("QPSK31K5H");
  if (soft)
    s << "| QPSK5 soft at most 2 % at -12.5 dB | " << Format("%.2f %%", 100 * cerAt(*soft, -12.5)) << " |\n";
  if (soft && hard)
    s << "| QPSK5 soft at least 1.5 dB better than hard (SNR for 2 % CER) | "
      << Format("soft %.1f dB, hard %.1f dB: %.1f dB better", snrFor(*soft, 0.02), snrFor(*hard, 0.02),
                snrFor(*hard, 0.02) - snrFor(*soft, 0.02))
      << " |\n";
  s << "| each longer code gains (SNR for 2 % CER) |";
  for (const char* name : {"QPSK31K5", "QPSK31K7", "QPSK31K8", "QPSK31K9"})
    if (const auto* c = find(name)) s << ' ' << name << Format(" %.1f dB;", snrFor(*c, 0.02));
  s << " |\n";
  if (!locked.empty()) {
    s << "| the same, the station on the receiver's carrier |";
    for (const char* name : {"QPSK31K5H", "QPSK31K5", "QPSK31K7", "QPSK31K8", "QPSK31K9"})
      if (const auto* c = findIn(locked, name)) s << ' ' << name << Format(" %.1f dB;", snrFor(*c, 0.02));
    s << " |\n";
  }
  const auto fadingSnr = [&](const std::string& name) {
    for (const auto& c : fading)
      if (c.name == name) return snrFor(c, 0.05);
    return 99.0;
  };
  s << "| CCIR moderate: SNR for 5 % CER | BPSK31 "
    << (fadingSnr("BPSK31") > 50 ? std::string("not within the table")
                                 : Format("%.1f dB", fadingSnr("BPSK31")))
    << ", QPSK31K9 "
    << (fadingSnr("QPSK31K9") > 50 ? std::string("not within the table")
                                   : Format("%.1f dB", fadingSnr("QPSK31K9")))
    << " |\n\n";
  table(awgn, "White noise");
  table(fading, "CCIR moderate fading (two paths 1 ms apart, 0.5 Hz Doppler spread)");
  if (!locked.empty())
    table(locked, "White noise, the station on the receiver's carrier (0 Hz off, no clock error)");
  s << "## Noise alone\n\nWith the squelch on, " << Format("%.0f", noiseMinutes)
    << " minutes of white noise at the receiver's carrier printed:\n\n";
  for (const auto& [name, n] : noise) s << "- " << name << ": " << n << " characters\n";
  s << "\n## The level scales\n\n"
       "- Input level 0..7 (status frame): RMS of the input in 6 dB steps, 0 below -42 dBFS, 7 above -6 "
       "dBFS\n"
       "  (full scale is an amplitude of 1.0).\n"
       "- Spectrum bytes: dB with a full-scale sine at 120, so a tone at -30 dBFS reads 90.\n";
  return s.str();
}

}  // namespace cer
