#ifndef QUILLEX_COMMAND_LINE_H
#define QUILLEX_COMMAND_LINE_H

// What QLXCore and qlx_query share on their command lines.

#include <boost/program_options.hpp>

#include <string>
#include <vector>

namespace QLX
{
namespace command_line
{
namespace po = boost::program_options;

// Options by their full names only, "--name value" or "--name=value"; words
// that are no option go to the positional option `rest`.
inline po::parsed_options parse(int argc, char** argv, const po::options_description& options)
{
  po::positional_options_description positional;
  positional.add("rest", -1);
  return po::command_line_parser(argc, argv)
      .options(options)
      .positional(positional)
      .style(po::command_line_style::default_style & ~po::command_line_style::allow_guessing)
      .run();
}

// An option's values are kept as a list, so that one given twice is no
// error: its last value counts.
inline po::typed_value<std::vector<std::string>>* repeatable() { return po::value<std::vector<std::string>>(); }
inline const std::string& last(const po::variables_map& given, const std::string& name)
{
  return given[name].as<std::vector<std::string>>().back();
}

// True for roslaunch's __name:=, __log:= and remappings, which these
// programs accept and ignore: there is no ROS here.
inline bool rosArgument(const std::string& word) { return word.find(":=") != std::string::npos; }

}  // namespace command_line
}  // namespace QLX

#endif
