// The description check against TinyXML itself: whatever the check lets
// pass, TinyXML reads no deeper than the bound, and every way of hiding
// depth from a scan that TinyXML reads otherwise is refused. Then the joints:
// only a tree of bounded depth passes.
#include <tamo_description_check/DescriptionCheck.h>

#include <test_support/nested_elements.h>
#include <test_support/xml_depth.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace
{
using tamo_description_check::descriptionProblem;
using tamo_description_check::kMaxDescriptionDepth;
using tamo_description_check::kMaxJointDepth;

// How deep TinyXML nests the elements it reads from the text (the texts here
// are shallow enough for the parser itself).
int tinyXmlDepth(const std::string& text)
{
  // The result of Parse is not checked, so the depth is taken of whatever tree the document holds
  // afterwards, including for texts TinyXML reports as malformed. Parse takes only c_str(), so
  // TinyXML stops at an embedded NUL byte while descriptionProblem is handed the whole string: in
  // the "NUL byte" case TinyXML sees only the opening robot tag, which is why that case expects
  // tooDeep false.
  TiXmlDocument document;
  document.Parse(text.c_str());
  return test_support::tinyXmlDepth(document);
}

// Plain concatenation, for example repeat("<a>", 3) gives "<a><a><a>"; zero or a negative count
// gives an empty text.
std::string repeat(const std::string& piece, int times)
{
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Past the bound, yet shallow enough for TinyXML to read in a test.
const int kDeep = kMaxDescriptionDepth + 50;
// Built once and shared by many cases in both tables, since every hiding form needs the same
// nesting past the bound.
const std::string kNested = test_support::nestedElements(kDeep);
// A fragment of the refusal that expectReadAlike looks for with find. Cases keep its c_str(),
// which stays valid because this string is defined earlier in the file than the tables, so it is
// initialised before they are.
const std::string kTooDeep = "nests its elements more than 100 levels deep";

// One text, with both what descriptionProblem must answer and whether TinyXML itself would nest
// past the bound.
struct Case
{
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

// Texts whose markup does not hide depth. Several end in kNested after a point where TinyXML stops
// reading, such as a value or end tag that never closes, so the nesting is in the text but never
// becomes elements: tooDeep is false for each of them.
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
  // Each case is checked three ways: the check's answer, what TinyXML makes of passed text, and
  // whether TinyXML alone would go past the bound.
  for (const Case& c : cases)
  {
    // Adds the label to any failure reported inside this iteration.
    SCOPED_TRACE(c.label);
    const std::string problem = descriptionProblem(c.text);
    // An empty refusal has to be tested as equality, because find with an empty fragment matches
    // at 0 in any reason.
    if (std::string(c.refusal).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
    // What passes must stay within the bound when TinyXML really reads it, and every refusal must
    // say that the text was not parsed.
    if (problem.empty())
      EXPECT_LE(tinyXmlDepth(c.text), kMaxDescriptionDepth);
    else
      EXPECT_NE(problem.find("; it is refused without being parsed"), std::string::npos) << problem;
    // Asserted whether the check refused the text or not. It keeps each hiding form honest: a form
    // that TinyXML read shallow would prove nothing about the scan.
    EXPECT_EQ(tinyXmlDepth(c.text) > kMaxDescriptionDepth, c.tooDeep);
  }
}
}  // namespace

// Every text here is refused, and all but the NUL byte case really do nest past the bound in
// TinyXML.
TEST(DescriptionDepthTest, EveryFormThatHidesDepthFromAScanIsRefused) { expectReadAlike(kHidingForms); }

// These texts either pass within the bound or are refused for an unclosed construct that the
// parser would stop at.
TEST(DescriptionDepthTest, WhatItLetsPassTinyXmlReadsWithinTheBound) { expectReadAlike(kReadAlike); }

// The forms that overflowed every reader's stack; never parsed here.
TEST(DescriptionDepthTest, FormsThatCrashedTheParserAreRefused)
{
  // Only descriptionProblem sees these texts; tinyXmlDepth is never called on them, because
  // reading 50000 levels is what the comment above says overflowed the stack.
  const std::string nested = test_support::nestedElements(50000);
  // The same two forms as the first two hiding forms, at a nesting far beyond what the tables use.
  const std::string forms[] = { "<?x>\n<robot name='r'>" + nested + "</robot>",
                                "<robot name='r'><1 '>" + nested + "'></robot>" };
  for (const std::string& form : forms)
    EXPECT_FALSE(descriptionProblem(form).empty()) << form.substr(0, 40);
}

TEST(DescriptionDepthTest, RefusalsNameTheLine)
{
  EXPECT_EQ(descriptionProblem("<robot>\n<a>\n<1>"),
            "the robot description has a '<' that starts no element, end tag, comment, CDATA section or declaration "
            "(line 3); it is refused without being parsed");
}

namespace
{
std::string joint(const std::string& name, const std::string& parent, const std::string& child)
{
  // Every joint it writes is fixed, because the joint check reads only names, parents and
  // children. The names go inside single quotes, so they must not contain one.
  return "<joint name='" + name + "' type='fixed'><parent link='" + parent + "'/><child link='" + child + "'/></joint>";
}

// A chain of `joints` joints, j0 from l0 to l1 and so on, one per line from
// line 2, written bottom up when `reversed`.
std::string chain(int joints, bool reversed = false)
{
  std::string body;
  for (int k = 0; k < joints; ++k)
  {
    const int j = reversed ? joints - 1 - k : k;
    body += "\n" + joint("j" + std::to_string(j), "l" + std::to_string(j), "l" + std::to_string(j + 1));
  }
  return "<robot name='r'>" + body + "\n</robot>";
}

// The suffix that every tree refusal ends with, other than the depth refusal.
const std::string kTree = "; a robot's joints must form a tree";
}  // namespace

// The joints as the URDF reader reads them (its first parent and child, the
// root element's joints only, references decoded) must form a tree of at most
// kMaxJointDepth joints from its root; the refusal names the joint.
TEST(DescriptionJointsTest, OnlyATreeOfBoundedDepthPasses)
{
  // Shared by three cases. The first names link a directly. The second spells the parent as a
  // character reference, which is decoded before the comparison. The third has a second child that
  // is ignored, because only the first child counts. The case that follows has a first parent of
  // b, so its later parent a is ignored and it passes.
  const std::string self =
      "the robot description's joint s (line 2) has link a as both its parent and its child" + kTree;
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
    { "<robot name='r'>" + joint("ab", "a", "b") + joint("ac", "a", "c") + joint("cd", "c", "d") + "</robot>", "" },
    { "<robot name='r'>" + joint("w", "world", "a") + joint("ab", "a", "b") + "</robot>",                      "" },
    { "<robot name='r'>\n" + joint("s", "a", "a") + "</robot>",                                                 self },
    { "<robot name='r'>\n<joint name='s'><parent link='&#97;'/><child link='a'/></joint></robot>",              self },
    { "<robot name='r'>\n<joint name='s'><parent link='a'/><child link='a'/><child link='b'/></joint></robot>",   self },
    { "<robot name='r'>\n<joint name='s'><parent link='b'/><parent link='a'/><child link='a'/></joint></robot>",  "" },
    { "<robot name='r'>\n" + joint("ab", "a", "b") + "\n" + joint("cb", "c", "b") + "</robot>",
      "the robot description's joint cb (line 3) gives link b a second parent (joint ab (line 2) is its parent joint "
      "already)" + kTree },
    { "<robot name='r'>" + joint("r", "root", "a") + "\n" + joint("ab", "a", "b") + joint("bc", "b", "c") +
      "\n" + joint("ca", "c", "a") + "</robot>",
      "the robot description's joint ca (line 3) gives link a a second parent (joint r (line 1) is its parent joint "
      "already)" + kTree },
    { "<robot name='r'><link name='root'/>\n" + joint("ab", "a", "b") + "\n" + joint("bc", "b", "c") + "\n" +
      joint("ca", "c", "a") + "</robot>",
      "the robot description's joint ab (line 2) closes a loop: its child link b is one of its own ancestors" + kTree },
    // Joints the URDF reader refuses itself, or that are not its joints.
    { "<robot name='r'><joint name='p'><parent link='a'/></joint><joint name='c'><child link='a'/></joint>"
      "<joint name='n'><parent/><child link='a'/></joint></robot>",                                             "" },
    { "<robot name='r'><transmission name='t'>" + joint("s", "a", "a") + "</transmission><link>" +
      joint("s", "a", "a") + "</link></robot>",                                                                 "" },
    { "<robot name='r'>" + joint("s", "a", "a") + "<transmission",                                              "" },
    // Every element at the top: the URDF reader takes the first robot.
    { "<first/>\n<robot name='r'>" + joint("s", "a", "a") + "</robot>",
      "the robot description's joint s (line 2) has link a as both its parent and its child" + kTree },
    { chain(kMaxJointDepth),                                                                                     "" },
    { chain(kMaxJointDepth, true),                                                                               "" },
    { chain(kMaxJointDepth + 1),
      "the robot description's joint j1000 (line 1002) lies more than 1000 joints below its root link; a robot's "
      "joint tree may be at most 1000 joints deep" },
    { chain(kMaxJointDepth + 1, true),
      "the robot description's joint j1000 (line 2) lies more than 1000 joints below its root link; a robot's "
      "joint tree may be at most 1000 joints deep" },
  };
  // clang-format on
  for (const auto& [text, refusal] : cases)
  {
    // Chain texts run past a thousand lines, so the trace shows only their start.
    SCOPED_TRACE(text.substr(0, 200));
    // Compared whole, so the joint named and its line number must match exactly, along with the
    // wording.
    EXPECT_EQ(descriptionProblem(text), refusal);
  }
}

// A chain that overflowed the simulator's URDF loader by recursion.
TEST(DescriptionJointsTest, AChainOf20000JointsIsRefused)
{
  // Twenty times the joint bound. Only the depth fragment is checked, not which joint or line the
  // refusal names.
  EXPECT_NE(descriptionProblem(chain(20000)).find("lies more than 1000 joints below its root link"), std::string::npos);
}
