// Call signs picked out of decoded text.
#include <gtest/gtest.h>

#include <string>

#include "call_parser.h"

namespace {

// Each call found, as "CALL" or "CALL cq", space-separated.
std::string Calls(dsp::CallParser& parser, const std::string& text) {
  std::string out;
  for (const char c : text)
    parser.push(std::uint8_t(c), [&](const dsp::CallParser::Found& f) {
      if (!out.empty()) out += ' ';
      out += f.call.data();
      if (f.cq) out += " cq";
    });
  return out;
}

TEST(CallParser, CallsInText) {
  struct Case {
    const char* text;
    const char* calls;
  };
  const Case cases[] = {
      {"cq cq cq de q1abc q1abc pse k\n", "Q1ABC cq"},
      {"CQ DX CQ DX de Q1ABC/P k ", "Q1ABC/P cq"},
      {"Q2XYZ de Q1ABC: tnx fer call ", "Q1ABC"},
      {"de Q1ABC then de Q2XYZ\n", "Q1ABC Q2XYZ"},
      // Repeated in one over: told once.
      {"Q2XYZ de Q1ABC k\rQ1ABC de Q2XYZ, de Q1ABC k ", "Q1ABC Q2XYZ"},
      // No digit, no letter, too short, too long, a bad suffix.
      {"de QABC de 1234 de Q1 de Q123456789AB de Q1ABC/PORTA ", ""},
      // "de" must stand as a word, and the call end as one.
      {"made Q1ABC", ""},
      {"de Q1ABC", ""},
      // A CQ long ago does not make a later call a CQ.
      {"cq de Q1ABC one two three four five six seven eight nine de Q2XYZ ", "Q1ABC cq Q2XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dsp::CallParser parser;
    EXPECT_EQ(Calls(parser, c.text), c.calls);
  }
}

TEST(CallParser, ANewOverTellsACallAgain) {
  dsp::CallParser parser;
  EXPECT_EQ(Calls(parser, "cq de Q1ABC k "), "Q1ABC cq");
  EXPECT_EQ(Calls(parser, "Q2XYZ de Q1ABC k "), "");
  parser.newOver();
  EXPECT_EQ(Calls(parser, "Q2XYZ de Q1ABC k "), "Q1ABC");
}

TEST(CallParser, GarbageNeverOverflows) {
  dsp::CallParser parser;
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += char((i * 7919) % 256);
  Calls(parser, noise);
  EXPECT_EQ(Calls(parser, " de Q1ABC "), "Q1ABC");
}

}  // namespace
