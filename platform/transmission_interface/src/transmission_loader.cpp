/*
 * Implements the readers declared by TransmissionLoader. The three numeric readers forward to
 * readNumber, which takes the first child element of the given name and hands its text to
 * parseNumber. The two role readers forward to readRole. Both helpers return 0, 1 or 2, which the
 * public readers cast to SUCCESS, NO_DATA and BAD_TYPE, so those enum values must stay in step
 * with the helpers. The output argument is assigned only on a status of 0, so a caller's default
 * survives an absent or malformed value.
 */
#include <transmission_interface/transmission_loader.h>

#include <cmath>
#include <locale>
#include <sstream>

namespace transmission_interface
{
namespace
{
// Whole text as one finite number, in the C locale.
bool parseNumber(const std::string& text, double& value)
{
  // The extraction skips leading whitespace, so " 2.5" reads as 2.5.
  std::istringstream in(text);
  // The classic locale fixes '.' as the decimal point whatever the global locale is; "1,5" reads 1
  // and then fails the end-of-text check below.
  in.imbue(std::locale::classic());
  double v = 0.0;
  in >> v;
  // Fails when no number starts the text, as for "" or "abc".
  if (in.fail())
  {
    return false;
  }
  in >> std::ws;
  // Skipping trailing whitespace first lets "2.5\n" pass, while "2.5m" leaves 'm' unread and is
  // rejected; non-finite values the stream yields are refused too.
  if (!in.eof() || !std::isfinite(v))
  {
    return false;
  }
  value = v;
  return true;
}

// kind is "Joint" or "Actuator".
// Status as ParseStatus: 0 read, 1 absent, 2 malformed.
int readNumber(const TiXmlElement& parent_el, const char* element, const char* kind, const std::string& owner,
               const std::string& transmission_name, bool required, double& out)
{
  // Only the first child of that name is read; later duplicates are ignored.
  const TiXmlElement* el = parent_el.FirstChildElement(element);
  if (!el)
  {
    // required only chooses the log level; the status is 1 either way.
    if (required)
    {
      ROS_ERROR_STREAM_NAMED("parser", kind << " '" << owner << "' of transmission '" << transmission_name
                                            << "' does not specify the required <" << element << "> element.");
    }
    else
    {
      ROS_DEBUG_STREAM_NAMED("parser", kind << " '" << owner << "' of transmission '" << transmission_name
                                            << "' does not specify a <" << element << "> element.");
    }
    return 1;
  }
  // An element with no text becomes "", which parseNumber rejects, so an empty offset element is
  // malformed (2), not absent.
  const std::string text = el->GetText() ? el->GetText() : "";
  if (!parseNumber(text, out))
  {
    ROS_ERROR_STREAM_NAMED("parser", kind << " '" << owner << "' of transmission '" << transmission_name
                                          << "' specifies the <" << element << "> element, but '" << text
                                          << "' is not a number.");
    return 2;
  }
  return 0;
}

int readRole(const TiXmlElement& parent_el, const char* kind, const std::string& owner,
             const std::string& transmission_name, bool required, std::string& role)
{
  const TiXmlElement* el = parent_el.FirstChildElement("role");
  // Unlike readNumber, a role element without text counts as absent (1), not malformed.
  if (!el || !el->GetText())
  {
    if (required)
    {
      ROS_ERROR_STREAM_NAMED("parser", kind << " '" << owner << "' of transmission '" << transmission_name
                                            << "' does not specify the required <role> element.");
    }
    else
    {
      ROS_DEBUG_STREAM_NAMED("parser", kind << " '" << owner << "' of transmission '" << transmission_name
                                            << "' does not specify a <role> element.");
    }
    return 1;
  }
  // Copies the text TinyXML returns, with no further check on its value.
  role = el->GetText();
  return 0;
}
}  // namespace

TransmissionLoader::ParseStatus TransmissionLoader::getActuatorReduction(const TiXmlElement& parent_el,
                                                                         const std::string& actuator_name,
                                                                         const std::string& transmission_name,
                                                                         bool required, double& reduction)
{
  return static_cast<ParseStatus>(
      readNumber(parent_el, "mechanicalReduction", "Actuator", actuator_name, transmission_name, required, reduction));
}

TransmissionLoader::ParseStatus TransmissionLoader::getJointReduction(const TiXmlElement& parent_el,
                                                                      const std::string& joint_name,
                                                                      const std::string& transmission_name,
                                                                      bool required, double& reduction)
{
  return static_cast<ParseStatus>(
      readNumber(parent_el, "mechanicalReduction", "Joint", joint_name, transmission_name, required, reduction));
}

TransmissionLoader::ParseStatus TransmissionLoader::getJointOffset(const TiXmlElement& parent_el,
                                                                   const std::string& joint_name,
                                                                   const std::string& transmission_name, bool required,
                                                                   double& offset)
{
  return static_cast<ParseStatus>(
      readNumber(parent_el, "offset", "Joint", joint_name, transmission_name, required, offset));
}

TransmissionLoader::ParseStatus TransmissionLoader::getActuatorRole(const TiXmlElement& parent_el,
                                                                    const std::string& actuator_name,
                                                                    const std::string& transmission_name, bool required,
                                                                    std::string& role)
{
  return static_cast<ParseStatus>(readRole(parent_el, "Actuator", actuator_name, transmission_name, required, role));
}

TransmissionLoader::ParseStatus TransmissionLoader::getJointRole(const TiXmlElement& parent_el,
                                                                 const std::string& joint_name,
                                                                 const std::string& transmission_name, bool required,
                                                                 std::string& role)
{
  // Same as getActuatorRole but with "Joint" in its messages; neither reader checks the role
  // against any set of allowed values.
  return static_cast<ParseStatus>(readRole(parent_el, "Joint", joint_name, transmission_name, required, role));
}

}  // namespace transmission_interface
