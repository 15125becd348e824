// The band feed without sockets: the band decoder's events as lines, and
// how they reach readers that keep up, come late or fall behind.
#include "band_feed.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "dsp_radio.h"

namespace {

using softmodem::BandFeed;

dsp::Mode Qpsk(dsp::Rate rate, int k) {
  dsp::Mode m;
  m.rate = rate;
  m.modulation = dsp::Modulation::Qpsk;
  m.constraintLength = k;
  return m;
}

dsp::Mode Bpsk(dsp::Rate rate) {
  dsp::Mode m;
  m.rate = rate;
  return m;
}

dsp::BandChannel Channel(int id, double hz, const dsp::Mode& mode, float snr) {
  dsp::BandChannel c;
  c.id = id;
  c.hz = hz;
  c.mode = mode;
  c.snrDb = snr;
  return c;
}

dsp::CallHeard Call(const char* text, dsp::CallHeard::Kind kind, const dsp::BandChannel& c) {
  dsp::CallHeard call;
  std::copy_n(text, std::strlen(text), call.call.begin());
  call.kind = kind;
  call.channel = c.id;
  call.hz = c.hz;
  call.mode = c.mode;
  call.snrDb = c.snrDb;
  return call;
}

// Takes everything queued for a reader, as whole lines.
std::vector<std::string> Take(BandFeed& feed, int reader) {
  const std::string bytes(feed.pending(reader));
  feed.consumed(reader, bytes.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "a line without its end";
  return lines;
}

QJsonObject Json(const std::string& line) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  return doc.object();
}

std::string Type(const std::string& line) { return Json(line)["type"].toString().toStdString(); }

std::vector<std::string> Types(const std::vector<std::string>& lines) {
  std::vector<std::string> types;
  for (const std::string& l : lines) types.push_back(Type(l));
  return types;
}

TEST(BandFeed, EachEventIsWrittenAsTheDocumentedLine) {
  const dsp::BandChannel q31 = Channel(7, 1187.25, Qpsk(dsp::Rate::Psk31, 5), 4.1f);
  struct Case {
    const char* name;
    std::function<void(BandFeed&)> event;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"open, QPSK with its code", [&](BandFeed& f) { f.onOpen(q31); },
       R"({"type":"open","id":7,"t":12.31,"hz":1187.25,"mode":"QPSK31","k":5,"snr":4.1})"},
      {"update, BPSK has no code",
       [&](BandFeed& f) {
         f.onOpen(q31);
         f.onUpdate(Channel(7, 1187, Bpsk(dsp::Rate::Psk62), -3.25f));
       },
       R"({"type":"update","id":7,"t":12.31,"hz":1187,"mode":"BPSK62","snr":-3.2})"},
      {"close",
       [&](BandFeed& f) {
         f.onOpen(q31);
         f.onClose(7);
       },
       R"({"type":"close","id":7,"t":12.31})"},
      {"call",
       [&](BandFeed& f) {
         f.onOpen(q31);
         f.onCall(Call("Q4XYZ", dsp::CallHeard::Kind::Cq, q31));
       },
       R"({"type":"call","t":12.31,"call":"Q4XYZ","kind":"cq","id":7,"hz":1187.25,"mode":"QPSK31","k":5,"snr":4.1})"},
      {"text as Latin-1, controls escaped",
       [&](BandFeed& f) {
         f.onOpen(q31);
         for (const char c : std::string("a\"\\\xe4\x01\x7f\r\n")) f.onText(7, static_cast<std::uint8_t>(c));
         f.setClock(12.31 + BandFeed::kTextGatherS);
       },
       "{\"type\":\"text\",\"id\":7,\"t\":12.31,\"text\":\"a\\\"\\\\\xc3\xa4\\u0001\\u007f\\r\\n\"}"},
      {"waterfall in base64, padded",
       [&](BandFeed& f) {
         f.onWaterfall(std::vector<std::uint8_t>{0, 1, 2, 255, 120});
       },
       R"({"type":"wf","t":12.31,"data":"AAEC/3g="})"},
      {"main", [&](BandFeed& f) { f.setMain(1500.5, Bpsk(dsp::Rate::Psk31)); },
       R"({"type":"main","hz":1500.5,"mode":"BPSK31"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandFeed feed;
    feed.setClock(12.31);
    const int reader = feed.attach();
    Take(feed, reader);
    c.event(feed);
    const std::vector<std::string> lines = Take(feed, reader);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    Json(lines.back());
  }

  // The greeting, and a whole waterfall line that comes back intact.
  BandFeed feed(false);
  const int reader = feed.attach();
  EXPECT_EQ(
      Take(feed, reader),
      std::vector<std::string>{R"({"type":"hello","version":1,"rate":8000,"waterfall":{"first_hz":101.5625,)"
                               R"("bin_hz":1.953125,"bins":1946,"lines_per_second":16},"decoding":false})"});
  std::vector<std::uint8_t> levels(dsp::BandDecoder::kWaterfallBins);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7 + i / 255);
  feed.onWaterfall(levels);
  const QByteArray data =
      QByteArray::fromBase64(Json(Take(feed, reader).at(0))["data"].toString().toLatin1());
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), levels);
}

TEST(BandFeed, ReadersGetTheSameLinesAndALateOneTheStateOfTheBand) {
  BandFeed feed;
  const int first = feed.attach();
  const int second = feed.attach();
  feed.setMain(1000, Bpsk(dsp::Rate::Psk31));
  const dsp::BandChannel a = Channel(1, 720, Bpsk(dsp::Rate::Psk31), 6);
  const dsp::BandChannel b = Channel(2, 1500, Qpsk(dsp::Rate::Psk62, 7), 2);
  const dsp::BandChannel c = Channel(3, 2210, Bpsk(dsp::Rate::Psk124), 9);
  feed.onOpen(a);
  feed.onOpen(b);
  feed.onOpen(c);
  feed.onWaterfall(std::vector<std::uint8_t>(40, 3));
  feed.onClose(2);
  feed.onUpdate(Channel(3, 2211, Bpsk(dsp::Rate::Psk124), 8));
  const std::vector<std::string> one = Take(feed, first);
  EXPECT_EQ(Types(one),
            (std::vector<std::string>{"hello", "main", "open", "open", "open", "wf", "close", "update"}));
  EXPECT_EQ(Take(feed, second), one);

  // One that leaves does not disturb the other.
  feed.detach(first);
  EXPECT_TRUE(feed.pending(first).empty());
  feed.onText(1, 'x');
  feed.setClock(1);
  EXPECT_EQ(Types(Take(feed, second)), std::vector<std::string>{"text"});
  feed.onCall(Call("Q3KLM", dsp::CallHeard::Kind::De, a));
  feed.setClock(1.5);
  feed.onCall(Call("Q4XYZ", dsp::CallHeard::Kind::Cq, b));  // its channel has gone since
  const std::vector<std::string> calls = Take(feed, second);
  ASSERT_EQ(Types(calls), (std::vector<std::string>{"call", "call"}));

  // A late reader: greeting, main, the channels open now as they are now,
  // then the calls heard before it came, as they were sent, oldest first.
  const int late = feed.attach();
  const std::vector<std::string> greeting = Take(feed, late);
  ASSERT_EQ(Types(greeting), (std::vector<std::string>{"hello", "main", "open", "open", "call", "call"}));
  EXPECT_EQ(Json(greeting[2])["id"].toInt(), 1);
  EXPECT_EQ(Json(greeting[3])["id"].toInt(), 3);
  EXPECT_EQ(Json(greeting[3])["hz"].toDouble(), 2211);
  EXPECT_EQ(std::vector<std::string>(greeting.begin() + 4, greeting.end()), calls);
  // Events for channels never opened are not passed on.
  feed.onText(2, 'y');
  feed.onClose(9);
  feed.onUpdate(Channel(9, 100, Bpsk(dsp::Rate::Psk31), 0));
  feed.setClock(2);
  EXPECT_TRUE(Take(feed, late).empty());

  // Only the latest calls are kept: one that comes after many more hears
  // the last of them, in order.
  constexpr int kMore = static_cast<int>(BandFeed::kCallsKept) + 5;
  for (int i = 0; i < kMore; ++i) {
    feed.setClock(3 + i);
    feed.onCall(Call(("Q" + std::to_string(i) + "AB").c_str(), dsp::CallHeard::Kind::De, a));
  }
  std::vector<std::string> later = Take(feed, feed.attach());
  ASSERT_EQ(later.size(), 4 + BandFeed::kCallsKept);
  later.erase(later.begin(), later.begin() + 4);
  for (std::size_t i = 0; i < later.size(); ++i) {
    const int heard = kMore - static_cast<int>(BandFeed::kCallsKept) + static_cast<int>(i);
    EXPECT_EQ(Json(later[i])["call"].toString().toStdString(), "Q" + std::to_string(heard) + "AB");
    EXPECT_EQ(Json(later[i])["t"].toDouble(), 3 + heard);
  }

  // Nor those heard so long ago that they no longer say who is on the band:
  // ten minutes on, only the last three are still told.
  feed.setClock(3 + (kMore - 3) - 0.5 + BandFeed::kCallsKeptSeconds);
  later = Take(feed, feed.attach());
  ASSERT_EQ(Types(later), (std::vector<std::string>{"hello", "main", "open", "open", "call", "call", "call"}));
  EXPECT_EQ(Json(later[4])["call"].toString().toStdString(), "Q" + std::to_string(kMore - 3) + "AB");
}

TEST(BandFeed, TextIsGatheredAQuarterSecondAndGoesOutBeforeWhatFollowsIt) {
  BandFeed feed;
  const int reader = feed.attach();
  Take(feed, reader);
  const dsp::BandChannel a = Channel(1, 720, Bpsk(dsp::Rate::Psk31), 6);
  const dsp::BandChannel b = Channel(2, 900, Bpsk(dsp::Rate::Psk31), 6);
  feed.onOpen(a);
  feed.onOpen(b);
  Take(feed, reader);

  feed.setClock(10.0);
  feed.onText(1, 'c');
  feed.setClock(10.1);
  feed.onText(1, 'q');
  feed.onText(2, 'k');
  feed.setClock(10.2);
  EXPECT_TRUE(Take(feed, reader).empty()) << "sent before its quarter second";
  feed.setClock(10.25);
  std::vector<std::string> lines = Take(feed, reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"type":"text","id":1,"t":10,"text":"cq"})");
  feed.setClock(10.4);
  EXPECT_EQ(Take(feed, reader), std::vector<std::string>{R"({"type":"text","id":2,"t":10.1,"text":"k"})"});

  // A call's text first, then the call; a closing channel's text, then the close.
  for (const char ch : std::string("de Q3KLM")) feed.onText(1, static_cast<std::uint8_t>(ch));
  feed.onCall(Call("Q3KLM", dsp::CallHeard::Kind::De, a));
  feed.onText(2, 's');
  feed.onText(2, 'k');
  feed.onClose(2);
  lines = Take(feed, reader);
  ASSERT_EQ(Types(lines), (std::vector<std::string>{"text", "call", "text", "close"}));
  EXPECT_EQ(Json(lines[0])["text"].toString(), "de Q3KLM");
  EXPECT_EQ(Json(lines[2])["text"].toString(), "sk");

  // A long burst does not wait for its quarter second.
  for (int i = 0; i < 600; ++i) feed.onText(1, 'e');
  lines = Take(feed, reader);
  ASSERT_GE(lines.size(), 2u);
  std::size_t sent = 0;
  for (const std::string& l : lines) sent += Json(l)["text"].toString().size();
  feed.setClock(11);
  for (const std::string& l : Take(feed, reader)) sent += Json(l)["text"].toString().size();
  EXPECT_EQ(sent, 600u);
}

TEST(BandFeed, MainIsToldWhenItMovesAtMostFourTimesASecond) {
  BandFeed feed;
  const int reader = feed.attach();
  feed.setClock(0);
  feed.setMain(1000, Bpsk(dsp::Rate::Psk31));
  ASSERT_EQ(Types(Take(feed, reader)), (std::vector<std::string>{"hello", "main"}));

  // The AFC's wander is not news.
  feed.setClock(1);
  feed.setMain(1000.3, Bpsk(dsp::Rate::Psk31));
  feed.setClock(2);
  EXPECT_TRUE(Take(feed, reader).empty());

  // A tune is told at once, the next within a quarter second only when it ends.
  feed.setMain(1250, Bpsk(dsp::Rate::Psk31));
  feed.setClock(2.1);
  feed.setMain(1300, Bpsk(dsp::Rate::Psk31));
  feed.setClock(2.2);
  feed.setMain(1350, Bpsk(dsp::Rate::Psk31));
  std::vector<std::string> lines = Take(feed, reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Json(lines[0])["hz"].toDouble(), 1250);
  feed.setClock(2.25);
  lines = Take(feed, reader);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Json(lines[0])["hz"].toDouble(), 1350);

  // A new mode is news even on the same carrier; a late reader gets the latest.
  feed.setClock(3);
  feed.setMain(1350, Qpsk(dsp::Rate::Psk31, 5));
  EXPECT_EQ(Take(feed, reader),
            std::vector<std::string>{R"({"type":"main","hz":1350,"mode":"QPSK31","k":5})"});
  feed.setMain(1350.2, Qpsk(dsp::Rate::Psk31, 5));
  const int late = feed.attach();
  EXPECT_EQ(Take(feed, late).at(1), R"({"type":"main","hz":1350.2,"mode":"QPSK31","k":5})");
}

TEST(BandFeed, AReaderThatFallsBehindLosesWholeLinesIsToldAndCatchesUp) {
  constexpr std::size_t kQueue = 4000;
  BandFeed feed(true, kQueue);
  const int keeps = feed.attach();
  const int stalls = feed.attach();
  feed.setMain(1000, Bpsk(dsp::Rate::Psk31));
  feed.onOpen(Channel(1, 720, Bpsk(dsp::Rate::Psk31), 6));
  feed.onOpen(Channel(2, 1500, Bpsk(dsp::Rate::Psk31), 6));
  std::vector<std::string> all = Take(feed, keeps);

  // The stalled reader's queue fills and stays within its bound; the other
  // reader gets every line.
  const std::vector<std::uint8_t> levels(300, 50);
  double t = 0;
  auto keep = [&] {
    for (const std::string& l : Take(feed, keeps)) all.push_back(l);
  };
  auto line = [&] {
    feed.setClock(t += 1.0 / 16);
    feed.onWaterfall(levels);
    keep();
  };
  while (feed.pending(stalls).size() + 500 < kQueue) line();
  for (int i = 0; i < 10; ++i) line();
  // While it is full the band changes: channel 1 goes, 2 moves, 3 comes.
  feed.onClose(1);
  feed.onUpdate(Channel(2, 1502, Bpsk(dsp::Rate::Psk31), 7));
  feed.onOpen(Channel(3, 2210, Qpsk(dsp::Rate::Psk31, 5), 5));
  feed.onCall(Call("Q3KLM", dsp::CallHeard::Kind::Cq, Channel(3, 2210, Qpsk(dsp::Rate::Psk31, 5), 5)));
  keep();
  const std::string missedCall = all.back();
  for (int i = 0; i < 10; ++i) line();
  EXPECT_LE(feed.pending(stalls).size(), kQueue);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return Type(l) == "lost"; }), 0);

  // It reads again: first what was queued, whole, then how many it lost,
  // then the main receiver, the channel list made right again and the call
  // it missed.
  const std::vector<std::string> held = Take(feed, stalls);
  ASSERT_LT(held.size(), all.size());
  EXPECT_EQ(held, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(held.size())));
  const std::vector<std::string> news = Take(feed, stalls);
  ASSERT_EQ(Types(news), (std::vector<std::string>{"lost", "main", "close", "update", "open", "call"}));
  EXPECT_EQ(Json(news[0])["lines"].toInt(), static_cast<int>(all.size() - held.size()));
  EXPECT_EQ(Json(news[2])["id"].toInt(), 1);
  EXPECT_EQ(Json(news[3])["hz"].toDouble(), 1502);
  EXPECT_EQ(Json(news[4])["id"].toInt(), 3);
  EXPECT_EQ(news[5], missedCall);

  // From here on it gets what the other gets.
  feed.setClock(t += 1.0 / 16);
  feed.onWaterfall(levels);
  const std::vector<std::string> next = Take(feed, keeps);
  EXPECT_EQ(Take(feed, stalls), next);
}

// The radio runs the band decoder on what it receives, with the main
// receiver's carrier and mode, and not while it transmits.
TEST(BandFeed, TheRadioFeedsTheBandWhileItListensOnly) {
  struct Lines final : dsp::BandSink {
    int waterfall = 0;
    void onOpen(const dsp::BandChannel&) override {}
    void onUpdate(const dsp::BandChannel&) override {}
    void onText(int, std::uint8_t) override {}
    void onClose(int) override {}
    void onCall(const dsp::CallHeard&) override {}
    void onWaterfall(std::span<const std::uint8_t>) override { ++waterfall; }
  } sink;
  softmodem::DspRadio radio(board::Firmware::Multi(), {});
  board::ModemState state;
  auto command = [&](std::uint8_t code) {
    state.Execute(code, {}, board::ParameterPlan{}, true);
    board::Hand(radio, code, state, {});
  };
  radio.Start(state);
  radio.SetBand(&sink, true);
  const std::vector<float> second(dsp::kSampleRate, 0.0f);
  radio.Receive(second);
  EXPECT_EQ(sink.waterfall, 16);

  command(modem::cmdTx);  // keyed: deaf until the over has ended
  radio.Receive(second);
  EXPECT_EQ(sink.waterfall, 16);
  command(modem::cmdRx);  // called off during the lead
  radio.Receive(second);
  EXPECT_EQ(sink.waterfall, 32);

  // No sink, no band decoder.
  radio.SetBand(nullptr, true);
  radio.Receive(second);
  EXPECT_EQ(sink.waterfall, 32);
}

}  // namespace
