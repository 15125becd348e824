// Call signs picked out of decoded text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {"de QABC de 1234 de Q1 de Q123456789AB de Q1ABC/PORTA k ", ""},
      // "de" must stand as a word, and the call end as one.
      {"made Q1ABC k ", ""},
      {"de Q1ABC", ""},
      // A CQ long ago does not make a later call a CQ.
      {"cq de Q1ABC one two three four five six seven eight nine de Q2XYZ k ", "Q1ABC cq Q2XYZ"},
      // Read once in a clear "de CALL", nothing against it: told when the
      // next word or the line shows it stood alone.
      {"Q2XYZ de Q9STU k\r\n", "Q9STU"},
      {"Q2XYZ de Q9STU\r\n", "Q9STU"},
      {"de Q9STU 2ND op ", "Q9STU"},
      // A noisy copy one letter off beside the call read more often: the
      // garbled one is dropped, wherever in the run it falls and whatever
      // the letter became (changed, doubled, lost).
      {"CQ CQ CQ de Q5GHN Q5GHI Q5GHI pse k\r\n", "Q5GHI cq"},
      {"cq de Q5GHI Q5GHN Q5GHI pse k\r\n", "Q5GHI cq"},
      {"de Q5GHI Q5GHI Q5GHN k ", "Q5GHI"},
      {"de Q5GHI Q5GGHI Q5GHI k ", "Q5GHI"},
      {"de Q5GH Q5GHI Q5GHI k ", "Q5GHI"},
      {"de Q5GHI k de Q5GHN k de Q5GHI k ", "Q5GHI"},
      // Told twice at once needs no wait for the run to end.
      {"de Q5GHI Q5GHI ", "Q5GHI"},
      // Two readings as often as each other: neither can be trusted.
      {"de Q5GHN Q5GHI pse k\r\n", ""},
      // Calls that differ by more than a letter are different stations.
      {"Q5ABC de Q5GHI k\rde Q5GXY k\r", "Q5GHI Q5GXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dsp::CallParser parser;
    EXPECT_EQ(Calls(parser, c.text), c.calls);
  }
}

TEST(CallParser, OversOnOneChannel) {
  // Each over's text and the calls told in it.
  struct Over {
    const char* text;
    const char* calls;
  };
  struct Case {
    const char* what;
    std::vector<Over> overs;
  };
  const Case cases[] = {
      {"a new over tells a call again",
       {{"cq de Q1ABC k Q2XYZ de Q1ABC k ", "Q1ABC cq"}, {"Q2XYZ de Q1ABC k ", "Q1ABC"}}},
      {"read once against a call confirmed here before: dropped; confirmed in turn: told",
       {{"cq de Q5GHI Q5GHI k\r\n", "Q5GHI cq"},
        {"de Q5GHN k\r\n", ""},
        {"de Q5GHI k\r\n", "Q5GHI"},
        {"de Q5GHN Q5GHN k\r\n", "Q5GHN"}}},
      {"nothing confirmed: a call read once in each over is told each time",
       {{"de Q5GHI k\r\n", "Q5GHI"}, {"de Q5GHN k\r\n", "Q5GHN"}}},
      {"a run cut off by the end of its over is dropped", {{"de Q1ABC ", ""}, {"k\r\n", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dsp::CallParser parser;
    bool first = true;
    for (const Over& over : c.overs) {
      if (!first) parser.newOver();
      first = false;
      EXPECT_EQ(Calls(parser, over.text), over.calls) << over.text;
    }
  }
}

TEST(CallParser, OneLetterOff) {
  struct Case {
    const char* a;
    const char* b;
    bool off;
  };
  const Case cases[] = {
      {"Q5GHI", "Q5GHN", true},    {"Q5GHI", "Q5GGHI", true}, {"Q5GHI", "Q5GH", true},
      {"Q5GHI", "5GHI", true},     {"Q5GHI", "Q5GHI", false}, {"Q5GHI", "Q5GNN", false},
      {"Q5GHI", "Q5GHIXY", false}, {"Q5GHI", "Q6GHN", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsp::CallParser::OneLetterOff(c.a, c.b), c.off) << c.a << " " << c.b;
    EXPECT_EQ(dsp::CallParser::OneLetterOff(c.b, c.a), c.off) << c.b << " " << c.a;
  }
}

TEST(CallParser, GarbageNeverOverflows) {
  dsp::CallParser parser;
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += char((i * 7919) % 256);
  Calls(parser, noise);
  EXPECT_EQ(Calls(parser, " de Q1ABC k "), "Q1ABC");
}

}  // namespace
