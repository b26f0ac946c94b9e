#ifndef TAMO_DESCRIPTION_CHECK_DESCRIPTION_CHECK_H
#define TAMO_DESCRIPTION_CHECK_DESCRIPTION_CHECK_H

#include <tinyxml.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tamo_description_check
{
/** \brief Deepest nesting of elements that a robot description may have. A
 * robot description is a few levels deep; the XML parsers recurse once per
 * level, so a hostile depth would overflow the stack. */
constexpr int kMaxDescriptionDepth = 100;

/** \brief Most joints between a link and the root link of the description's
 * joint tree. A robot's longest chain is a few dozen joints; the simulator's
 * URDF loader recurses once per joint, so a hostile chain would overflow the
 * stack (20,000 joints do). */
constexpr int kMaxJointDepth = 1000;

/** \brief The text with its control characters written as escapes (\\r, \\n,
 * \\t, \\xHH for the others): a message that quotes a value or a name from a
 * description (where a raw CR LF inside an attribute is no rarity) stays one
 * line. */
inline std::string printable(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
  {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f)
    {
      out += c;
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    switch (c)
    {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 0xf];
    }
  }
  return out;
}

namespace detail
{
/** \brief Reads a description's markup the way TinyXML 2.6 does, without
 * recursing, to find how deep its elements nest before any parser sees it.
 * Where TinyXML stops on an error, the scan stops too: the parser reads no
 * element after that point. Where the parser's reading depends on things the
 * scan does not follow (the document's encoding, a character reference that
 * runs to a far ';'), the text is refused instead. */
class DescriptionScan
{
public:
  explicit DescriptionScan(const std::string& text) : x_(text), n_(text.size()) {}

  std::string problem()
  {
    std::string why = encodingProblem();
    if (!why.empty())
      return why;
    std::size_t i = 0;
    while (true)
    {
      const std::size_t lt = x_.find('<', i);
      if (!referencesReadable(i, lt == std::string::npos ? n_ : lt))
        return refusal("has a character reference that is not &#DIGITS; or &#xHEXDIGITS;", at_);
      if (lt == std::string::npos)
        return "";
      const unsigned char next = lt + 1 < n_ ? static_cast<unsigned char>(x_[lt + 1]) : 0;
      std::size_t end = std::string::npos;
      if (next == '/' && !open_.empty())
      {
        // The end tag of the innermost element; the parser stops at any other.
        const Name& name = open_.back();
        std::size_t p = lt + 2 + name.length;
        if (x_.compare(lt + 2, name.length, x_, name.start, name.length) != 0)
          return "";
        while (p < n_ && space(x_[p]))
          ++p;
        if (p >= n_ || x_[p] != '>')
          return "";
        open_.pop_back();
        i = p + 1;
      }
      else if (next == '/')
      {
        // Outside every element the parser reads it as a node of its own,
        // up to its '>' (or the end).
        end = x_.find('>', lt + 2);
        if (end == std::string::npos)
          return "";
        i = end + 1;
      }
      else if (next == '?')
      {
        end = x_.find('>', lt + 2);
        if (end == std::string::npos)
          return refusal("has a declaration or processing instruction that is not closed with '>'", lt);
        if (startsWithNoCase(lt, "<?xml"))
        {
          why = declarationProblem(lt, end);
          if (!why.empty())
            return why;
        }
        i = end + 1;
      }
      else if (next == '!')
      {
        if (x_.compare(lt, 4, "<!--") == 0)
          end = closing(lt + 4, "-->", "has a comment that is not closed with '-->'", lt);
        else if (x_.compare(lt, 9, "<![CDATA[") == 0)
          end = closing(lt + 9, "]]>", "has a CDATA section that is not closed with ']]>'", lt);
        else
          end = closing(lt + 2, ">", "has a '<!' that is not closed with '>'", lt);
        if (end == std::string::npos)
          return refused_;
        i = end;
      }
      else if (nameStart(next))
      {
        // The parser makes the element before it reads the tag, also one
        // that it then stops at.
        if (open_.size() + 1 > static_cast<std::size_t>(kMaxDescriptionDepth))
          return "the robot description nests its elements more than " + std::to_string(kMaxDescriptionDepth) +
                 " levels deep; it is refused without being parsed";
        const Tag tag = startTag(lt, i);
        if (tag == Tag::Refused)
          return refusal("has a character reference that is not &#DIGITS; or &#xHEXDIGITS;", at_);
        if (tag == Tag::ParserStops)
          return "";
        if (tag == Tag::Open)
          open_.push_back(name_);
      }
      else
        return refusal("has a '<' that starts no element, end tag, comment, CDATA section or declaration", lt);
    }
  }

private:
  // TinyXML's classes of bytes in the C locale: from 127 up, every byte is a letter.
  static bool nameStart(unsigned char c)
  {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 127;
  }
  static bool nameChar(unsigned char c)
  {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
  }
  static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static bool hexDigit(char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

  std::string refusal(const std::string& what, std::size_t at) const
  {
    std::size_t line = 1;
    for (std::size_t k = 0; k < at && k < n_; ++k)
      line += x_[k] == '\n';
    return "the robot description " + what + " (line " + std::to_string(line) + "); it is refused without being parsed";
  }

  bool startsWithNoCase(std::size_t at, const char* part) const
  {
    for (std::size_t k = 0; part[k] != '\0'; ++k)
    {
      if (at + k >= n_)
        return false;
      char c = x_[at + k];
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
      if (c != part[k])
        return false;
    }
    return true;
  }

  // Where the part after `from` that ends with `close` ends; npos, with the
  // refusal kept, when it never does.
  std::size_t closing(std::size_t from, const char* close, const char* what, std::size_t at)
  {
    const std::size_t found = x_.find(close, from);
    if (found == std::string::npos)
    {
      refused_ = refusal(what, at);
      return found;
    }
    return found + std::char_traits<char>::length(close);
  }

  // The parser reads the text as UTF-8 once a byte-order mark or the
  // declaration says so, stepping over as many bytes as a lead byte
  // announces; over well-formed UTF-8 that steps over no markup. It ends the
  // text at a NUL, and takes U+FEFF, U+FFFE and U+FFFF for white space.
  std::string encodingProblem() const
  {
    const auto* u = reinterpret_cast<const unsigned char*>(x_.data());
    std::size_t k = 0;
    while (k < n_)
    {
      const unsigned char c = u[k];
      if (c == 0)
        return refusal("holds a NUL byte", k);
      if (c < 0x80)
      {
        ++k;
        continue;
      }
      std::size_t length = 0;
      unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
      if (c >= 0xc2 && c <= 0xdf)
        length = 2;
      else if (c >= 0xe0 && c <= 0xef)
      {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
      }
      else if (c >= 0xf0 && c <= 0xf4)
      {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
      }
      bool wellFormed = length > 0 && k + length <= n_ && u[k + 1] >= low && u[k + 1] <= high;
      for (std::size_t m = 2; wellFormed && m < length; ++m)
        wellFormed = u[k + m] >= 0x80 && u[k + m] <= 0xbf;
      if (!wellFormed)
        return refusal("is not well-formed UTF-8", k);
      if (c == 0xef && ((u[k + 1] == 0xbb && u[k + 2] == 0xbf && k > 0) || (u[k + 1] == 0xbf && u[k + 2] >= 0xbe)))
        return refusal("holds U+FEFF past its start, or U+FFFE or U+FFFF", k);
      k += length;
    }
    return "";
  }

  // In text and quoted values the parser reads "&#" up to the next ';'
  // wherever that is; only a plain character reference is read alike by both.
  bool referencesReadable(std::size_t from, std::size_t to)
  {
    for (std::size_t k = from; k + 1 < to; ++k)
      if (x_[k] == '&' && x_[k + 1] == '#' && !referenceAt(k))
        return false;
    return true;
  }

  // The character reference at k ("&#" there) is plain; else at_ is k.
  bool referenceAt(std::size_t k)
  {
    std::size_t m = k + 2;
    if (m >= n_)
      return true;  // "&#" at the end is read as text
    const bool hex = x_[m] == 'x';
    if (hex)
      ++m;
    while (m < n_ && (hex ? hexDigit(x_[m]) : digit(x_[m])))
      ++m;
    if (m < n_ && x_[m] == ';')
      return true;
    at_ = k;
    return false;
  }

  // In the declaration the parser honours quotes in the values of version,
  // encoding and standalone only: every value opened after '=' must close
  // before the first '>', and it may hold no reference.
  std::string declarationProblem(std::size_t lt, std::size_t gt) const
  {
    for (std::size_t k = lt; k < gt; ++k)
    {
      if (x_[k] == '&')
        return refusal("has '&' in its XML declaration", k);
      if (x_[k] != '"' && x_[k] != '\'')
        continue;
      std::size_t before = k;
      while (before > lt && space(x_[before - 1]))
        --before;
      if (before > lt && x_[before - 1] == '=' && x_.find(x_[k], k + 1) >= gt)
        return refusal("has an XML declaration with a quoted value that is not closed before its '>'", k);
    }
    return "";
  }

  enum class Tag
  {
    Open,
    Empty,  // "<.../>"
    ParserStops,
    Refused,  // a quoted value with a reference that is not plain, at at_
  };

  // Reads the start tag at lt as the parser does; `next` is where it ends.
  Tag startTag(std::size_t lt, std::size_t& next)
  {
    std::size_t p = lt + 1;
    while (p < n_ && nameChar(static_cast<unsigned char>(x_[p])))
      ++p;
    name_ = { lt + 1, p - lt - 1 };
    while (true)
    {
      while (p < n_ && space(x_[p]))
        ++p;
      if (p >= n_)
        return Tag::ParserStops;
      if (x_[p] == '>')
      {
        next = p + 1;
        return Tag::Open;
      }
      if (x_[p] == '/')
      {
        next = p + 2;
        return p + 1 < n_ && x_[p + 1] == '>' ? Tag::Empty : Tag::ParserStops;
      }
      // An attribute: name, '=', value.
      if (!nameStart(static_cast<unsigned char>(x_[p])))
        return Tag::ParserStops;
      while (p < n_ && nameChar(static_cast<unsigned char>(x_[p])))
        ++p;
      while (p < n_ && space(x_[p]))
        ++p;
      if (p >= n_ || x_[p] != '=')
        return Tag::ParserStops;
      ++p;
      while (p < n_ && space(x_[p]))
        ++p;
      if (p >= n_)
        return Tag::ParserStops;
      const char quote = x_[p];
      if (quote == '"' || quote == '\'')
      {
        const std::size_t close = x_.find(quote, p + 1);
        if (close == std::string::npos)
          return Tag::ParserStops;
        if (!referencesReadable(p + 1, close))
          return Tag::Refused;
        p = close + 1;
        continue;
      }
      // Unquoted: up to white space, '/' or '>'; a quote in it is an error.
      while (p < n_ && !space(x_[p]) && x_[p] != '/' && x_[p] != '>')
      {
        if (x_[p] == '"' || x_[p] == '\'')
          return Tag::ParserStops;
        ++p;
      }
    }
  }

  // An element's name, where it stands in the text.
  struct Name
  {
    std::size_t start;
    std::size_t length;
  };

  const std::string& x_;
  const std::size_t n_;
  std::vector<Name> open_;  // the elements open at the scan's place, innermost last
  Name name_{ 0, 0 };       // of the last start tag read
  std::size_t at_ = 0;
  std::string refused_;
};

// Why the joints of one element (the robot) do not form a tree of at most
// kMaxJointDepth joints from its root; empty when they do. The joints are read
// as the URDF reader reads them: the element's `joint` children, each with the
// `link` of its first `parent` and first `child` element; a joint that lacks
// either is left to that reader, which refuses it.
inline std::string jointTreeProblem(const TiXmlElement& robot)
{
  struct Joint
  {
    std::string name;
    std::string parent;
    std::string child;
    int line;
  };
  std::vector<Joint> joints;
  for (const TiXmlElement* joint = robot.FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint"))
  {
    const TiXmlElement* parent = joint->FirstChildElement("parent");
    const TiXmlElement* child = joint->FirstChildElement("child");
    const char* parentLink = parent != nullptr ? parent->Attribute("link") : nullptr;
    const char* childLink = child != nullptr ? child->Attribute("link") : nullptr;
    if (parentLink != nullptr && childLink != nullptr)
      joints.push_back(
          { joint->Attribute("name") != nullptr ? joint->Attribute("name") : "", parentLink, childLink, joint->Row() });
  }
  const auto named = [&joints](std::size_t j) {
    return "joint " + joints[j].name + " (line " + std::to_string(joints[j].line) + ")";
  };
  const std::string tree = "; a robot's joints must form a tree";

  // The joint that makes each link a child: at most one, never itself.
  std::map<std::string, std::size_t> parentJoint;
  for (std::size_t j = 0; j < joints.size(); ++j)
  {
    if (joints[j].parent == joints[j].child)
      return "the robot description's " + named(j) + " has link " + joints[j].child +
             " as both its parent and its child" + tree;
    const auto first = parentJoint.emplace(joints[j].child, j);
    if (!first.second)
      return "the robot description's " + named(j) + " gives link " + joints[j].child + " a second parent (" +
             named(first.first->second) + " is its parent joint already)" + tree;
  }

  // Each link's distance from its root, in joints: up from each joint's child
  // to a link whose distance is known or that has no parent, then down again.
  // Every link is walked once; a link met again on its own way up closes a
  // loop.
  constexpr int walking = -1;
  std::map<std::string, int> depth;
  std::vector<std::size_t> way;  // the joints walked up, from the child
  for (const Joint& start : joints)
  {
    way.clear();
    const std::string* link = &start.child;
    int below = 0;  // the distance of the link the walk stopped at
    while (true)
    {
      const auto known = depth.find(*link);
      if (known != depth.end())
      {
        if (known->second == walking)
          return "the robot description's " + named(parentJoint.at(*link)) + " closes a loop: its child link " + *link +
                 " is one of its own ancestors" + tree;
        below = known->second;
        break;
      }
      const auto up = parentJoint.find(*link);
      if (up == parentJoint.end())
        break;  // a root
      depth.emplace(*link, walking);
      way.push_back(up->second);
      link = &joints[up->second].parent;
    }
    for (auto j = way.rbegin(); j != way.rend(); ++j)
    {
      depth[joints[*j].child] = ++below;
      if (below > kMaxJointDepth)
        return "the robot description's " + named(*j) + " lies more than " + std::to_string(kMaxJointDepth) +
               " joints below its root link; a robot's joint tree may be at most " + std::to_string(kMaxJointDepth) +
               " joints deep";
    }
  }
  return "";
}
}  // namespace detail

/** \brief Why a robot description must not be read; empty when it may be
 * (which says nothing of whether it parses). Every reader of a description
 * applies it to the text before any XML parser, URDF reader or physics engine
 * sees it, and to any text it makes from it for one.
 *
 * First the text's markup: the parsers behind every reader of a description
 * (TinyXML, directly and in urdfdom; tinyxml2 in the simulator's URDF loader,
 * which bounds its own depth) recurse once per level of elements. This reads
 * the text as TinyXML does, without recursing, and refuses it when its
 * elements nest more than kMaxDescriptionDepth levels deep, or when the parser
 * could read it in a way the scan does not follow: a NUL byte, bytes that are
 * not well-formed UTF-8, U+FEFF past the start, U+FFFE or U+FFFF; a '<'
 * followed by anything but a name, '/', '!' or '?'; a comment, CDATA section,
 * declaration or processing instruction that is not closed; an XML
 * declaration holding '&' or a quoted value that runs past its '>'; and, in
 * text or a quoted attribute value, a character reference other than
 * "&#DIGITS;" or "&#xHEXDIGITS;".
 *
 * Then, parsed by TinyXML as the URDF reader parses it, the joints of every
 * element at the top of the document (the robot): each link may be the child
 * of one joint at most, a joint may not join a link to itself, the joints may
 * not close a loop, and no link may lie more than kMaxJointDepth joints from
 * its root (the simulator's URDF loader follows the joints recursively, for
 * ever round a loop). A text that TinyXML cannot parse passes this part; its
 * readers refuse it as such.
 *
 * The reason names what it quotes with control characters escaped
 * (printable), so that it is one line.
 *
 * Linear in the text's length, but for the joints' n log n (their links are
 * looked up in ordered maps, whose cost no choice of names makes quadratic).
 * Header-only: the robot interface and the simulator host use this package's
 * headers alone.
 */
inline std::string descriptionProblem(const std::string& xml)
{
  std::string why = detail::DescriptionScan(xml).problem();
  if (!why.empty())
    return why;
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (document.Error())
    return "";
  for (const TiXmlElement* top = document.FirstChildElement(); top != nullptr && why.empty();
       top = top->NextSiblingElement())
    why = detail::jointTreeProblem(*top);
  return printable(why);
}

}  // namespace tamo_description_check

#endif
