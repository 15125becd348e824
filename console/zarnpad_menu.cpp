// The main menu: port choice, the mode menu with its rate entries, the
// hidden tuning entries, and the Band window's entry.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "band_window.h"
#include "zarnpad_window.h"

namespace {
QAction* AddEntry(QMenu* menu, const QString& caption, bool visible = true) {
  QAction* action = menu->addAction(caption);
  action->setVisible(visible);
  return action;
}

QAction* AddRadioEntry(QMenu* menu, QActionGroup* group, const QString& caption, bool visible = true) {
  QAction* action = AddEntry(menu, caption, visible);
  action->setCheckable(true);
  group->addAction(action);
  return action;
}
}  // namespace

void TForm1::BuildMenu() {
  MainMenu1 = menuBar();
  Datei1 = MainMenu1->addMenu(QStringLiteral("&Datei"));
  Datei1->menuAction()->setVisible(false);

  Options1 = MainMenu1->addMenu(QStringLiteral("Com&port"));
  // The tuning entries stay hidden; their keys F1 to F4 are bound on the window.
  N1 = AddEntry(Options1, QStringLiteral("Tuning &Up"), false);
  N2 = AddEntry(Options1, QStringLiteral("Tuning &Down"), false);
  FastUp1 = AddEntry(Options1, QStringLiteral("FastU&p"), false);
  FastDown1 = AddEntry(Options1, QStringLiteral("FastD&own"), false);
  auto* ports = new QActionGroup(this);
  for (int n = 1; n <= 4; ++n)
    ComItems[n - 1] = AddRadioEntry(Options1, ports, QStringLiteral("Com &%1").arg(n));
  ComItems[1]->setChecked(true);

  Fsample1 = MainMenu1->addMenu(QStringLiteral("M&ode"));
  Umlaute1 = AddEntry(Fsample1, QStringLiteral("Umlaute"));
  Umlaute1->setCheckable(true);
  auto* rates = new QActionGroup(this);
  const char* rateCaptions[] = {"PSK16", "PSK21", "PSK31", "PSK42", "PSK62", "PSK124"};
  for (std::size_t i = 0; i < RateItems.size(); ++i) {
    RateItems[i] = AddRadioEntry(Fsample1, rates, QString::fromLatin1(rateCaptions[i]), false);
  }
  tickedRate_ = RateItems[2];
  tickedRate_->setChecked(true);
  ModeSpacer = AddEntry(Fsample1, QString());
  auto* variants = new QActionGroup(this);
  const char* variantCaptions[] = {"QPSK5", "QPSK7", "QPSK8", "QPSK9"};
  for (std::size_t i = 0; i < QpskItems.size(); ++i) {
    QpskItems[i] = AddRadioEntry(Fsample1, variants, QString::fromLatin1(variantCaptions[i]), false);
  }
  tickedQpsk_ = QpskItems[0];
  tickedQpsk_->setChecked(true);

  Info1 = MainMenu1->addMenu(QStringLiteral("&Info"));
  Version1 = AddEntry(Info1, QStringLiteral("Version"));
  AddBandWindowEntry(Info1, console, this);
}
