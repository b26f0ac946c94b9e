#ifndef RTT_OS_MAIN_H
#define RTT_OS_MAIN_H

// The program entry of an OROCOS program: the program defines
// `int ORO_main(int argc, char** argv)` and includes this header in exactly
// one source file, which then holds main(). main() initialises the
// operating-system layer, runs ORO_main, and leaves the layer again. An
// exception that escapes ORO_main is reported on standard error and the
// program returns -1; define ORO_MAIN_NO_CATCH to let exceptions through
// (for a debugger).

#include <exception>
#include <iostream>
#include <string>

int ORO_main(int argc, char** argv);

namespace RTT
{
namespace os
{
// Set up and tear down the process-wide state of the toolkit.
int __os_init(int argc, char** argv);
void __os_exit();
}  // namespace os
}  // namespace RTT

int main(int argc, char** argv)
{
  RTT::os::__os_init(argc, argv);
  const std::string program = argc > 0 ? argv[0] : "ORO_main";
  int result = -1;
#ifdef ORO_MAIN_NO_CATCH
  result = ORO_main(argc, argv);
#else
  try
  {
    result = ORO_main(argc, argv);
  }
  catch (const std::exception& e)
  {
    std::cerr << program << "::main(): ORO_main caught std::exception: " << e.what() << std::endl;
    result = -1;
  }
  catch (...)
  {
    std::cerr << program << "::main(): ORO_main caught an unknown exception: the program failed" << std::endl;
    result = -1;
  }
#endif
  RTT::os::__os_exit();
  return result;
}

#endif
