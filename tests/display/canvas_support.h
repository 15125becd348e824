#pragma once
// Helpers for the pixel tests of the drawing surfaces.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QString>

#include "canvas.h"

namespace canvas_test {

// A window background that is not white, so that an erased pixel can be told
// from the white of a cleared image or a text box.
inline void UseTintedBase() {
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Base, QColor(236, 233, 216));
  QApplication::setPalette(p);
}

inline QRgb Erase() { return Canvas::EraseColor().rgb(); }
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kRed = 0xFFFF0000;
inline constexpr QRgb kGreen = 0xFF008000;
inline constexpr QRgb kBlue = 0xFF0000FF;
inline constexpr QRgb kSilver = 0xFFC0C0C0;

inline int Count(const QImage& img, QRgb c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
  return n;
}

// Pixels that differ from the given colour, as "x,y" for readable failures.
inline QString Stray(const QImage& img, QRgb c, int limit = 8) {
  QString out;
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != c && n++ < limit) out += QString("(%1,%2) ").arg(x).arg(y);
  return out;
}

// The first pixel at which two images differ, or an empty text.
inline QString FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QString("(%1,%2): %3 vs %4").arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
  return {};
}

}  // namespace canvas_test
