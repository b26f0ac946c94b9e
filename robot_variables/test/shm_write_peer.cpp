// Test helper: another process that writes bytes at the start of an existing
// shared-memory resource through its own client.
//   shm_write_peer URI NAME HEXBYTES

#include <quillex/QLXClient.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::cerr << "usage: shm_write_peer URI NAME HEXBYTES\n";
    return 2;
  }
  const std::string hex = argv[3];
  if (hex.size() % 2 != 0)
  {
    std::cerr << "shm_write_peer: HEXBYTES needs two digits per byte\n";
    return 2;
  }
  try
  {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
      bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    QLX::QLXClient client(argv[1]);
    QLX::Resource resource = client.getResource(argv[2]);
    if (static_cast<int>(bytes.size()) > resource.getInfo().size)
    {
      std::cerr << "shm_write_peer: more bytes than the resource holds\n";
      return 2;
    }
    std::memcpy(resource.getPtr(QLX::Resource::WRITE), bytes.data(), bytes.size());
    return 0;
  }
  catch (const std::exception& e)
  {
    std::cerr << "shm_write_peer: " << e.what() << "\n";
    return 1;
  }
}
