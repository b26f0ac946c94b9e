// Test helper: a second process with its own client.
//   qlx_peer URI read NAME COUNT        prints COUNT bytes of NAME in hex
//   qlx_peer URI write NAME HEXBYTES    writes the bytes at the start of NAME

#include <quillex/QLXClient.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 4)
  {
    std::cerr << "usage: qlx_peer URI read NAME COUNT | write NAME HEXBYTES\n";
    return 2;
  }
  try
  {
    QLX::QLXClient client(argv[1]);
    std::string op = argv[2];
    std::string name = argv[3];
    if (op == "read" && argc == 5)
    {
      QLX::Resource r = client.getResource(name);
      auto* p = static_cast<const unsigned char*>(r.getPtr(QLX::Resource::READ));
      int count = std::atoi(argv[4]);
      for (int i = 0; i < count; ++i)
        std::printf("%02x", p[i]);
      std::printf("\n");
      return 0;
    }
    if (op == "write" && argc == 5)
    {
      QLX::Resource r = client.getResource(name);
      auto* p = static_cast<unsigned char*>(r.getPtr(QLX::Resource::WRITE));
      std::string hex = argv[4];
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        p[i / 2] = static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
      return 0;
    }
    std::cerr << "qlx_peer: bad arguments\n";
    return 2;
  }
  catch (const std::exception& e)
  {
    std::cerr << "qlx_peer: " << e.what() << "\n";
    return 1;
  }
}
