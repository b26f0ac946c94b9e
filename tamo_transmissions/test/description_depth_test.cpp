// The description check against TinyXML itself: whatever the check lets
// pass, TinyXML reads no deeper than the bound, and every way of hiding
// depth from a scan that TinyXML reads otherwise is refused.
#include <tamo_transmissions/DescriptionDepth.h>

#include <test_support/nested_elements.h>
#include <test_support/xml_depth.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace
{
using robot_transmission_interface::descriptionDepthProblem;
using robot_transmission_interface::kMaxDescriptionDepth;

// How deep TinyXML nests the elements it reads from the text (the texts here
// are shallow enough for the parser itself).
int tinyXmlDepth(const std::string& text)
{
  // Parse errors are ignored. Depth is measured on whatever TinyXML built, so a text it stops
  // reading partway counts only the part it read.
  TiXmlDocument document;
  document.Parse(text.c_str());
  return test_support::tinyXmlDepth(document);
}

// For example, repeat("<a>", 3) gives "<a><a><a>", and a count of zero or less gives an empty
// string.
std::string repeat(const std::string& piece, int times)
{
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Past the bound, yet shallow enough for TinyXML to read in a test.
const int kDeep = kMaxDescriptionDepth + 50;
// Built once and shared by many cases in both tables.
const std::string kNested = test_support::nestedElements(kDeep);
// Matched as a substring of refusals whose only fault is plain depth.
const std::string kTooDeep = "nests its elements more than 100 levels deep";

struct Case
{
  // Shown through SCOPED_TRACE so that a failing check names its case.
  const char* label;
  std::string text;
  const char* refusal;  // a part of the reason; empty: let pass
  bool tooDeep;         // TinyXML nests its elements past the bound
};

// clang-format off
const std::vector<Case> kHidingForms = {
  { "'<?' closed by '>' alone",             "<?x>\n<robot name='r'>" + kNested + "</robot>",                      kTooDeep.c_str(), true },
  { "quote after a '<' that starts no element", "<robot name='r'><1 '>" + kNested + "'></robot>",                 "has a '<' that starts no element", true },
  { "comment opened by '<!-->'",            "<robot name='r'>" + repeat("<a><!--></a>-->", kDeep) + "</robot>",    kTooDeep.c_str(), true },
  { "'&#' reaching the next ';'",           "<robot name='r'>" + repeat("<a>&#</a>#1;", kDeep) + "</robot>",       "character reference", true },
  { "'&#x' reaching the next ';'",          "<robot name='r'>" + repeat("<a>&#x</a>x1;", kDeep) + "</robot>",      "character reference", true },
  { "reference in a value past its quote",  "<robot name='r'>" + repeat("<a b='&#'>#1;'>", kDeep) + "</robot>",    "character reference", true },
  { "UTF-8 lead byte before an end tag",    "<?xml version='1.0'?><robot name='r'>" + repeat("<a>\xC3</a>", kDeep) + "</robot>",
                                                                                                                    "not well-formed UTF-8", true },
  { "U+FEFF before a quoted value",         "<?xml version='1.0'?><robot name='r'>" + repeat("<a b=\xEF\xBB\xBF'x'>", kDeep),
                                                                                                                    "U+FEFF", true },
  { "declaration value past its '>'",       "<robot name='r'>" + repeat("<a><?xml version='?>'</a>", kDeep) + "</robot>",
                                                                                                                    "quoted value that is not closed", true },
  { "NUL byte",                             std::string("<robot name='r'>") + '\0' + kNested + "</robot>",         "NUL byte", false },
  { "plain nesting",                        "<robot name='r'>" + kNested + "</robot>",                            kTooDeep.c_str(), true },
  { "empty element one level too deep",     repeat("<a>", kMaxDescriptionDepth) + "<b/>" + repeat("</a>", kMaxDescriptionDepth),
                                                                                                                    kTooDeep.c_str(), true },
};

// Texts the check must pass, or refuse for a reason other than depth, while TinyXML reads none of
// them past the bound. Several cases append kNested after a point where TinyXML stops, so that
// depth must not count against them.
const std::vector<Case> kReadAlike = {
  { "the bound itself",                     test_support::nestedElements(kMaxDescriptionDepth),                   "", false },
  { "declaration, doctype, comment, CDATA", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE robot>\n"
                                            "<robot name=\"r\"><!-- <a> ' \" --><![CDATA[<a><a>]]><?pi '?></robot>",      "", false },
  { "values and text with markup signs",    "<robot name='a>b' x=\"<c\" y=u><l n='&#60;&#x3C;&amp;'>\"it's\" &#62; \xC3\xA9</l >"
                                            "<e/><e /></robot>",                                                  "", false },
  { "start tag the parser stops at",        "<robot><transmission",                                               "", false },
  { "value that never closes",              "<robot name='r'><a b='" + kNested,                                   "", false },
  { "end tag that never closes",            "<robot name='r'></robot" + kNested,                                  "", false },
  { "unmatched end tag",                    "<robot name='r'></a>" + kNested,                                     "", false },
  { "text outside the root",                "x<robot/>",                                                          "", false },
  { "unclosed '<?'",                        "<robot/><?x",                                                        "not closed with '>'", false },
  { "unclosed '<!'",                        "<robot/><!DOCTYPE",                                                  "not closed with '>'", false },
  { "unclosed comment",                     "<robot><!-- -> " + kNested,                                          "not closed with '-->'", false },
  { "unclosed CDATA section",               "<robot><![CDATA[ ]] " + kNested,                                     "not closed with ']]>'", false },
  { "'<' before a digit",                   "<robot><1/></robot>",                                                "starts no element", false },
  { "'<' at the end",                       "<robot/><",                                                          "starts no element", false },
  { "'&' in the declaration",               "<?xml version='&#49;'?><robot/>",                                    "'&' in its XML declaration", false },
  { "surrogate in UTF-8",                   "<robot>\xED\xA0\x80</robot>",                                        "not well-formed UTF-8", false },
};
// clang-format on

void expectReadAlike(const std::vector<Case>& cases)
{
  // For each case: the refusal matches its expected part, a text that passes is read by TinyXML
  // within the bound, a refusal carries the standard suffix, and TinyXML's depth agrees with
  // tooDeep.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const std::string problem = descriptionDepthProblem(c.text);
    // An empty expected refusal means the text must pass exactly, not merely be refused for some
    // other reason.
    if (std::string(c.refusal).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
    if (problem.empty())
      EXPECT_LE(tinyXmlDepth(c.text), kMaxDescriptionDepth);
    else
      EXPECT_NE(problem.find("; it is refused without being parsed"), std::string::npos) << problem;
    // Checked for every case, so each hiding form is shown to reach past the bound when TinyXML
    // reads it. In the NUL case, c_str() ends the parsed text at the NUL, so TinyXML sees only the
    // opening tag and tooDeep is false.
    EXPECT_EQ(tinyXmlDepth(c.text) > kMaxDescriptionDepth, c.tooDeep);
  }
}
}  // namespace

// Every hiding form must be refused, each for its named reason.
TEST(DescriptionDepthTest, EveryFormThatHidesDepthFromAScanIsRefused) { expectReadAlike(kHidingForms); }

// Every read-alike form must pass, or be refused only for its non-depth reason.
TEST(DescriptionDepthTest, WhatItLetsPassTinyXmlReadsWithinTheBound) { expectReadAlike(kReadAlike); }

// The forms that overflowed every reader's stack; never parsed here.
TEST(DescriptionDepthTest, FormsThatCrashedTheParserAreRefused)
{
  // At 50000 levels only descriptionDepthProblem sees the texts; tinyXmlDepth is never called on
  // them.
  const std::string nested = test_support::nestedElements(50000);
  const std::string forms[] = { "<?x>\n<robot name='r'>" + nested + "</robot>",
                                "<robot name='r'><1 '>" + nested + "'></robot>" };
  // Only the first 40 characters are printed on failure, to keep the message short.
  for (const std::string& form : forms)
    EXPECT_FALSE(descriptionDepthProblem(form).empty()) << form.substr(0, 40);
}

TEST(DescriptionDepthTest, RefusalsNameTheLine)
{
  EXPECT_EQ(descriptionDepthProblem("<robot>\n<a>\n<1>"),
            "the robot description has a '<' that starts no element, end tag, comment, CDATA section or declaration "
            "(line 3); it is refused without being parsed");
}
