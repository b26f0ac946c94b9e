#include <qlxrelay/relay.h>

namespace qlxrelay
{
void sendMessage(zmq::socket_t& socket, const std::string& topic, const std::string& payload)
{
  socket.send(zmq::buffer(topic), zmq::send_flags::sndmore);
  socket.send(zmq::buffer(payload), zmq::send_flags::none);
}

bool receiveMessage(zmq::socket_t& socket, zmq::message_t& topic, zmq::message_t& payload, int& frames)
{
  frames = 0;
  if (!socket.recv(topic, zmq::recv_flags::none))
    return false;
  frames = 1;
  // The rest of a message is already here once its first frame is.
  bool more = topic.more();
  if (more)
  {
    if (!socket.recv(payload, zmq::recv_flags::none))
      return true;
    frames = 2;
    more = payload.more();
  }
  zmq::message_t extra;
  while (more && socket.recv(extra, zmq::recv_flags::none))
  {
    ++frames;
    more = extra.more();
  }
  return true;
}

}  // namespace qlxrelay
