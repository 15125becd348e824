// CQ, Rig, the call group, QRZ and MYCALL: the bytes they leave in the ring,
// what they pend, and what they refuse.
#include <QLineEdit>
#include <QToolButton>
#include <functional>

#include "console_fixture.h"

namespace {

void Type(TForm1& form, const std::string& text) {
  for (char c : text) QTest::keyClick(form.INPUT, c);
}

TEST_F(ZarnpadTest, CallGroupOverQueuesTheClickedFieldFirst) {
  StartWithCall();
  form->call2->setText("q1ab");
  form->call4->setText("q3cd");
  link().PendingCommand = 0;
  QTest::mouseDClick(form->call4, Qt::LeftButton);
  EXPECT_EQ(form->call2->text(), "Q1AB");
  EXPECT_EQ(form->call4->text(), "Q3CD");
  EXPECT_EQ(Waiting(), "\r Q3CD   Q1AB     de N0CALL k");
  EXPECT_EQ(Waiting().size(), 29u);
  EXPECT_TRUE(link().OverPending);
  EXPECT_EQ(link().PendingCommand, 0);
}

TEST_F(ZarnpadTest, EveryCallFieldOpensItsOwnOver) {
  StartWithCall();
  QLineEdit* fields[] = {form->call1, form->call2, form->call3, form->call4, form->call5};
  for (int i = 0; i < 5; ++i) fields[i]->setText(QString::number(i + 1));
  const char* expected[] = {"\r 1 2 3 4 5 de N0CALL k", "\r 2 1 3 4 5 de N0CALL k",
                            "\r 3 1 2 4 5 de N0CALL k", "\r 4 1 2 3 5 de N0CALL k",
                            "\r 5 1 2 3 4 de N0CALL k"};
  for (int i = 0; i < 5; ++i) {
    link().DiscardTx();
    QTest::mouseDClick(fields[i], Qt::LeftButton);
    EXPECT_EQ(Waiting(), expected[i]) << i;
  }
}

TEST_F(ZarnpadTest, QrzCallsAsAnOver) {
  StartWithCall();
  Type(*form, "hi");
  form->Button5->click();
  EXPECT_EQ(Waiting(), "hi QRZ de N0CALL pse k");
  EXPECT_EQ(link().PendingCommand, modem::cmdTx);
  EXPECT_TRUE(form->TXSpeedButton->isChecked());
  EXPECT_TRUE(link().OverPending);
}

TEST_F(ZarnpadTest, MycallRestartsTheRingWithTheBlock) {
  StartWithCall();
  Type(*form, "12345678");  // an over that reached position 9
  form->MYCALL->setText("q2xy");
  form->MYCButton->click();
  EXPECT_EQ(answerer.texts().last(), "Q2XY");
  EXPECT_EQ(form->MYCALL->text(), "Q2XY");
  const auto& ring = link().TxRing;
  EXPECT_EQ(BlockBytes(1, 6), std::string("Q2XY\0\xFF", 6));  // 0 at 5: never old text
  EXPECT_EQ(ring.TxReadPos, 1);
  EXPECT_EQ(ring.TxWritePos, 1);
  EXPECT_EQ(link().CallLen, 4);
  EXPECT_EQ(link().PendingCommand, modem::cmdLoadCall);
}

TEST_F(ZarnpadTest, MycallEmptyLaysTheTerminatorAlone) {
  StartWithCall();
  form->MYCALL->clear();
  form->MYCButton->click();
  EXPECT_EQ(answerer.texts().last(), "");
  EXPECT_EQ(link().CallBlock.At(1), 0xFF);
  EXPECT_EQ(link().CallLen, 0);
  EXPECT_EQ(link().PendingCommand, modem::cmdLoadCall);
}

TEST_F(ZarnpadTest, MycallFieldTakesNoMoreThanTheRingHolds) {
  StartWithCall();
  form->MYCALL->setText(QString(1500, 'x'));
  form->MYCButton->click();
  EXPECT_EQ(form->MYCALL->text().size(), 997);
  EXPECT_EQ(link().CallLen, 997);
  EXPECT_EQ(link().CallBlock.At(999), 0xFF);
}

TEST_F(ZarnpadTest, RigKeepsUnsentTextAndAddsItsOwn) {
  StartWithCall();
  station.Write("rig.txt", "rig\rant");
  Type(*form, "typed");
  link().PendingCommand = 0;
  form->Button3->click();
  EXPECT_EQ(Waiting(), "typed\rrig\rant");
  EXPECT_EQ(link().PendingCommand, 0);
  EXPECT_FALSE(link().OverPending || link().CqPending);
}

TEST_F(ZarnpadTest, CqDropsUnsentTextAndQueuesItsFileAsAnOver) {
  StartWithCall();
  station.Write("cq.txt", "abc");
  Type(*form, "twenty typed letters");
  form->Button2->click();
  EXPECT_EQ(Waiting(), "abc");
  EXPECT_EQ(link().PendingCommand, modem::cmdTx);
  EXPECT_TRUE(form->TXSpeedButton->isChecked());
  EXPECT_TRUE(link().CqPending);
}

TEST_F(ZarnpadTest, EmptyMacroFiles) {
  StartWithCall();
  station.Write("cq.txt", "");
  station.Write("rig.txt", "");
  form->Button2->click();
  EXPECT_EQ(Waiting(), "");
  EXPECT_TRUE(link().CqPending);
  form->Button3->click();
  EXPECT_EQ(Waiting(), "\r");
}

TEST_F(ZarnpadTest, MissingMacroFileChangesNothing) {
  StartWithCall();
  Type(*form, "kept");
  link().PendingCommand = 0;
  const std::size_t before = answerer.boxes.size();
  form->Button2->click();
  form->Button3->click();
  ASSERT_EQ(answerer.boxes.size(), before + 2);
  EXPECT_EQ(answerer.boxes[before].text, modem::kFileNotFound);
  EXPECT_EQ(answerer.boxes[before].icon, QMessageBox::Critical);
  EXPECT_EQ(Waiting(), "kept");
  EXPECT_EQ(link().PendingCommand, 0);
  EXPECT_TRUE(form->RXSpeedButton->isChecked());
  EXPECT_FALSE(link().CqPending);
}

// Text that does not fit the ring's free space would overwrite unsent text:
// it is refused whole, with a message.
struct RefusalCase {
  const char* name;
  std::size_t unsent;
  std::function<void(ZarnpadTest&, TForm1&)> operate;
};

class MacroRefusal : public ZarnpadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MacroRefusal, QueuesNothingAndKeepsUnsentText) {
  StartWithCall();
  station.Write("cq.txt", std::string(1000, 'c'));
  station.Write("rig.txt", std::string(20, 'r'));
  form->call1->setText("q1ab");
  const std::string unsent(GetParam().unsent, 'u');
  for (char c : unsent) link().AppendTx(static_cast<std::uint8_t>(c));
  link().PendingCommand = 0;
  const std::size_t before = answerer.boxes.size();

  GetParam().operate(*this, *form);

  ASSERT_EQ(answerer.boxes.size(), before + 1);
  EXPECT_EQ(answerer.boxes.back().icon, QMessageBox::Warning);
  EXPECT_EQ(Waiting(), unsent);
  EXPECT_EQ(link().PendingCommand, 0);
  EXPECT_FALSE(link().CqPending || link().OverPending);
  EXPECT_TRUE(form->RXSpeedButton->isChecked());
  EXPECT_EQ(form->call1->text(), "q1ab");
}

INSTANTIATE_TEST_SUITE_P(
    TooLong, MacroRefusal,
    ::testing::Values(
        RefusalCase{"CqLongerThanTheRing", 5, [](ZarnpadTest&, TForm1& f) { f.Button2->click(); }},
        RefusalCase{"RigBehindUnsentText", 980, [](ZarnpadTest&, TForm1& f) { f.Button3->click(); }},
        RefusalCase{"CallGroupBehindUnsentText", 980,
                    [](ZarnpadTest&, TForm1& f) { QTest::mouseDClick(f.call1, Qt::LeftButton); }},
        RefusalCase{"QrzBehindUnsentText", 990, [](ZarnpadTest&, TForm1& f) { f.Button5->click(); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ZarnpadTest, MacroThatJustFitsIsQueued) {
  StartWithCall();
  station.Write("rig.txt", std::string(19, 'r'));
  for (int i = 0; i < 979; ++i) link().AppendTx('u');
  form->Button3->click();
  EXPECT_EQ(link().TxWaiting(), 999);
  station.Write("cq.txt", std::string(999, 'c'));
  form->Button2->click();
  EXPECT_EQ(Waiting(), std::string(999, 'c'));
}

}  // namespace
