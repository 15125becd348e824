#pragma once
// The channels softmodem decodes, as the Band window lists them: frequency,
// mode, SNR, the last call heard on the channel and the tail of its text,
// which runs on as text comes in. A channel leaves the list when it closes.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "band_feed.h"

class BandChannels : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Frequency, Mode, Snr, Call, Text, ColumnCount };
  // Characters of text kept per channel: the tail is what a row shows.
  static constexpr int kTextTail = 160;
  static constexpr int kMaxChannels = 200;

  explicit BandChannels(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Open(const BandChannel& channel);
  void Update(const BandChannel& channel);
  void AddText(int id, const QString& text);
  void Close(int id);
  // The call shown on its channel's row; false when that channel is not listed.
  bool Heard(const BandCall& call);
  // A channel in this mode is listed within withinHz of hz.
  bool Listed(double hz, const QString& mode, int k, double withinHz) const;
  void Clear();

  // The frequency of a row, for tuning there.
  double HzOfRow(int row) const { return rows_.at(row).channel.hz; }
  // How a mode is shown: "BPSK31", "QPSK31 K5".
  static QString ModeText(const QString& mode, int k);
  // The tail of a channel's text after more came: line breaks and control
  // characters as blanks, at most kTextTail characters.
  static QString AppendTail(const QString& tail, const QString& text);

 private:
  struct Row {
    BandChannel channel;
    QString call;
    QString text;
  };
  int RowOf(int id) const;
  void ChangedRow(int row);

  std::vector<Row> rows_;
};
