#include "core_server.h"

#include "http_request.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace QLX
{
namespace
{
using Clock = std::chrono::steady_clock;

// Releases a string's buffer: assigning an empty string keeps it.
void freeString(std::string& s) { std::string().swap(s); }

struct Connection
{
  enum class Phase
  {
    Receiving,
    Working,
    Sending,
    Lingering  // answered; what the client still sends is read and dropped
  };

  Connection(int f, std::size_t maxBody, Clock::time_point now) : fd(f), reader(maxBody), accepted(now) {}
  ~Connection() { ::close(fd); }

  int fd;
  Phase phase = Phase::Receiving;
  bool listing = false;  // counted among the listing connections until its listing is sent
  HttpRequestReader reader;
  std::string out;
  std::size_t sent = 0;
  std::size_t listingBytes = 0;  // of out, taken from the listings' bound
  Clock::time_point accepted;
  Clock::time_point sending;  // when its answer began to go out
  Clock::time_point deadline;
};

struct Job
{
  std::uint64_t id;
  std::string body;
};

struct Done
{
  std::uint64_t id;
  std::string answer;            // XML, or (listingBytes > 0) the whole HTTP answer
  std::size_t listingBytes = 0;  // taken from the listings' bound
  bool listing = false;          // a listing was asked for: writeListings() answers it
};

// Bytes that listings take together: a listing is written only once its
// size fits beside the listings not yet read by their clients.
class ListingBudget
{
public:
  explicit ListingBudget(std::size_t bytes) : bytes_(bytes) {}

  // Waits until the bytes fit; false (nothing taken) when they never can.
  bool take(std::size_t bytes)
  {
    if (bytes > bytes_)
      return false;
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return used_ + bytes <= bytes_; });
    used_ += bytes;
    return true;
  }

  // Bytes whose memory was freed.
  void giveBack(std::size_t bytes)
  {
    if (bytes == 0)
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= bytes;
    }
    freed_.notify_all();
  }

private:
  const std::size_t bytes_;
  std::size_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

class Server
{
public:
  Server(int listenFd, const CoreService& service, const ServerOptions& options)
    : listenFd_(listenFd), service_(service), options_(options), listingBudget_(options.listingBytes)
  {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
      throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    int flags = ::fcntl(listenFd_, F_GETFL);
    ::fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK);
    for (std::size_t i = 0; i < options_.workers; ++i)
      std::thread([this] { work(); }).detach();
    std::thread([this] { writeListings(); }).detach();
  }

  [[noreturn]] void run()
  {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    Clock::time_point acceptPausedUntil{};
    for (;;)
    {
      Clock::time_point now = Clock::now();
      fds.clear();
      ids.clear();
      fds.push_back({ wakeFd_, POLLIN, 0 });
      bool listening = now >= acceptPausedUntil;
      fds.push_back({ listenFd_, static_cast<short>(listening ? POLLIN : 0), 0 });
      Clock::time_point wake = now + std::chrono::seconds(1);
      if (!listening)
        wake = std::min(wake, acceptPausedUntil);
      for (auto& kv : connections_)
      {
        Connection& c = *kv.second;
        short events = c.phase == Connection::Phase::Sending ? POLLOUT : POLLIN;
        if (c.phase == Connection::Phase::Working)
        {
          // A waiting listing is given up when its client goes.
          if (!c.listing)
            continue;
          events = POLLRDHUP;
        }
        fds.push_back({ c.fd, events, 0 });
        ids.push_back(kv.first);
        if (c.phase != Connection::Phase::Working)
          wake = std::min(wake, c.deadline);
      }
      auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
      int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, waitMs) + 1));
      if (ready < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      now = Clock::now();

      if (ready > 0 && (fds[0].revents & POLLIN))
        collectAnswers(now);
      for (std::size_t k = 0; ready > 0 && k < ids.size(); ++k)
        if (fds[k + 2].revents)
          serviceConnection(ids[k], now);
      if (ready > 0 && (fds[1].revents & POLLIN) && !acceptSome(now))
        acceptPausedUntil = now + std::chrono::milliseconds(100);
      expire(now);
      service_.log().flush();
    }
  }

private:
  using Iterator = std::map<std::uint64_t, std::unique_ptr<Connection>>::iterator;

  void refuse(const std::string& why) { service_.log().note(why); }

  // Takes in at most a quarter of the connection bound at a time, so that
  // the requests of those taken in are read before more come; reads at once
  // what each has sent. False when out of descriptors with none to close.
  bool acceptSome(Clock::time_point now)
  {
    const std::size_t most = std::max<std::size_t>(1, options_.maxConnections / 4);
    for (std::size_t n = 0; n < most; ++n)
    {
      sockaddr_storage peer{};
      socklen_t len = sizeof(peer);
      int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0)
      {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        {
          if (makeRoom("out of file descriptors"))
            continue;
          refuse("out of file descriptors for new connections");
          return false;
        }
        return true;
      }
      if (connections_.size() >= options_.maxConnections &&
          !makeRoom("the connection bound of " + std::to_string(options_.maxConnections) + " was reached"))
      {
        refuse("connection refused: " + std::to_string(connections_.size()) + " connections are being served");
        std::string busy = httpError(503, "too many connections; try again");
        ssize_t ignored = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        ::close(fd);
        continue;
      }
      auto c = std::make_unique<Connection>(fd, service_.limits().maxRequestBytes(), now);
      c->deadline = now + options_.requestTimeout;
      const std::uint64_t id = nextId_++;
      receive(connections_.emplace(id, std::move(c)).first, now);
    }
    return true;
  }

  // Closes one connection to make room for another: one that only lingers,
  // else the oldest that has not sent its whole request, else the one that
  // has been reading its answer longest. False when every connection is
  // being worked on.
  bool makeRoom(const std::string& why)
  {
    auto receiving = connections_.end(), sending = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
    {
      const Connection& c = *it->second;
      if (c.phase == Connection::Phase::Lingering)
      {
        drop(it);
        return true;
      }
      if (c.phase == Connection::Phase::Receiving &&
          (receiving == connections_.end() || c.accepted < receiving->second->accepted))
        receiving = it;
      if (c.phase == Connection::Phase::Sending &&
          (sending == connections_.end() || c.sending < sending->second->sending))
        sending = it;
    }
    if (receiving != connections_.end())
    {
      refuse("connection closed while still sending its request: " + why);
      drop(receiving);
      return true;
    }
    if (sending != connections_.end())
    {
      refuse("connection closed while still reading its answer: " + why);
      drop(sending);
      return true;
    }
    return false;
  }

  void serviceConnection(std::uint64_t id, Clock::time_point now)
  {
    auto it = connections_.find(id);
    if (it == connections_.end())
      return;
    Connection& c = *it->second;
    if (c.phase == Connection::Phase::Receiving)
      receive(it, now);
    else if (c.phase == Connection::Phase::Working)
      drop(it);  // its client left before its listing came
    else if (c.phase == Connection::Phase::Sending)
      send(it);
    else if (c.phase == Connection::Phase::Lingering)
      linger(it);
  }

  void linger(Iterator it)
  {
    char buffer[65536];
    for (int rounds = 0; rounds < 16; ++rounds)
    {
      ssize_t n = ::recv(it->second->fd, buffer, sizeof(buffer), 0);
      if (n > 0)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
      break;
    }
    drop(it);
  }

  void receive(Iterator it, Clock::time_point now)
  {
    Connection& c = *it->second;
    char buffer[65536];
    for (int rounds = 0; rounds < 16; ++rounds)
    {
      ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
      if (n == 0)
      {
        drop(it);  // gone before its request was whole
        return;
      }
      if (n < 0)
      {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
          return;
        drop(it);
        return;
      }
      c.reader.feed(buffer, static_cast<std::size_t>(n));
      if (c.reader.takeContinue())
      {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ssize_t ignored = ::send(c.fd, interim, sizeof(interim) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
      }
      switch (c.reader.state())
      {
        case HttpRequestReader::State::Done:
          c.phase = Connection::Phase::Working;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({ it->first, c.reader.body() });
          }
          jobReady_.notify_one();
          return;
        case HttpRequestReader::State::Refused:
          refuse(c.reader.refusal());
          startSending(it, httpAnswer(CoreService::fault(c.reader.refusal(), protocol::kFaultLimit)), now);
          return;
        case HttpRequestReader::State::Failed:
          refuse("HTTP " + std::to_string(c.reader.status()) + ": " + c.reader.refusal());
          startSending(it, httpError(c.reader.status(), c.reader.refusal()), now);
          return;
        default: break;
      }
    }
  }

  void startSending(Iterator it, std::string answer, Clock::time_point now, std::size_t listingBytes = 0)
  {
    Connection& c = *it->second;
    c.phase = Connection::Phase::Sending;
    c.out = std::move(answer);
    c.sent = 0;
    c.listingBytes = listingBytes;
    c.sending = now;
    c.deadline = now + options_.requestTimeout;
    if (listingBytes == 0)
      pending_ += c.out.size();
    send(it);
  }

  // The answer of a connection is sent or abandoned: its memory is freed,
  // and only then counted free. A listing connection ends with its answer.
  void release(Connection& c)
  {
    const std::size_t bytes = c.out.size();
    freeString(c.out);
    if (c.listingBytes > 0)
      listingBudget_.giveBack(c.listingBytes);
    else
      pending_ -= bytes;
    c.listingBytes = 0;
    endListing(c);
  }

  void endListing(Connection& c)
  {
    if (!c.listing)
      return;
    c.listing = false;
    --listingConnections_;
  }

  // Closes a connection in any phase; a listing still to be written for it
  // is not written.
  void drop(Iterator it)
  {
    Connection& c = *it->second;
    if (c.phase == Connection::Phase::Sending)
      release(c);
    if (c.listing)
    {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        wantedListings_.erase(it->first);
      }
      endListing(c);
    }
    connections_.erase(it);
  }

  void send(Iterator it)
  {
    Connection& c = *it->second;
    while (c.sent < c.out.size())
    {
      ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0)
      {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
          return;
        break;
      }
      c.sent += static_cast<std::size_t>(n);
    }
    if (c.sent < c.out.size())
      return drop(it);
    // Closing with unread bytes would reset the connection and could lose
    // the answer: read until the client closes, for a short while.
    release(c);
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Lingering;
    c.deadline = Clock::now() + std::min<std::chrono::milliseconds>(options_.requestTimeout, std::chrono::seconds(2));
  }

  void expire(Clock::time_point now)
  {
    for (auto it = connections_.begin(); it != connections_.end();)
    {
      auto next = std::next(it);
      Connection& c = *it->second;
      if (c.phase != Connection::Phase::Working && now >= c.deadline)
      {
        if (c.phase == Connection::Phase::Receiving)
        {
          refuse("request not received whole within " + std::to_string(options_.requestTimeout.count()) + " ms");
          startSending(it, httpError(408, "request not received whole in time"), now);
        }
        else
        {
          if (c.phase == Connection::Phase::Sending)
            refuse("answer not read within " + std::to_string(options_.requestTimeout.count()) + " ms");
          drop(it);
        }
      }
      it = next;
    }
  }

  void collectAnswers(Clock::time_point now)
  {
    std::uint64_t count;
    ssize_t ignored = ::read(wakeFd_, &count, sizeof(count));
    (void)ignored;
    std::deque<Done> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done.swap(done_);
    }
    for (Done& d : done)
    {
      auto it = connections_.find(d.id);
      if (it == connections_.end())
      {
        freeString(d.answer);
        listingBudget_.giveBack(d.listingBytes);
        continue;
      }
      if (d.listing)
      {
        queueListing(it, now);
        continue;
      }
      if (d.listingBytes > 0)
      {
        startSending(it, std::move(d.answer), now, d.listingBytes);
        continue;
      }
      if (d.answer.size() > kAlwaysSentAnswerBytes && pending_ > 0 &&
          pending_ + d.answer.size() > options_.maxPendingAnswerBytes)
      {
        refuse("answer of " + std::to_string(d.answer.size()) + " bytes dropped: clients have not read " +
               std::to_string(pending_) + " bytes of answers yet");
        d.answer =
            CoreService::fault("the core is busy: too many answers wait to be read; try again", protocol::kFaultLimit);
      }
      startSending(it, httpAnswer(d.answer), now);
    }
  }

  // A listing asked for: written by writeListings() unless the listing
  // connections are all taken.
  void queueListing(Iterator it, Clock::time_point now)
  {
    if (listingConnections_ >= options_.maxListingConnections())
    {
      const std::string held = std::to_string(listingConnections_) + " connections wait for or read a listing";
      refuse("listing refused: " + held);
      startSending(
          it, httpAnswer(CoreService::fault("the core is busy: " + held + "; try again", protocol::kFaultLimit)), now);
      return;
    }
    it->second->listing = true;
    ++listingConnections_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wantedListings_.insert(it->first);
      listings_.push_back(it->first);
    }
    listingReady_.notify_one();
  }

  void finished(Done d)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(std::move(d));
    }
    std::uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    (void)ignored;
  }

  // Checks and runs requests; listings go to writeListings().
  void work()
  {
    for (;;)
    {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        jobReady_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      CoreService::Reply reply = service_.reply(job.body);
      freeString(job.body);
      finished(Done{ job.id, std::move(reply.xml), 0, reply.listing });
    }
  }

  // Whether the connection still waits for its listing; taken (true once)
  // when the listing is about to be written for it.
  bool stillWanted(std::uint64_t id, bool take)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return take ? wantedListings_.erase(id) > 0 : wantedListings_.count(id) > 0;
  }

  // Writes listings one at a time, each once its exact size fits within the
  // listings' bound: the resources as they stand, measured, then written.
  void writeListings()
  {
    for (;;)
    {
      std::uint64_t id;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        listingReady_.wait(lock, [this] { return !listings_.empty(); });
        id = listings_.front();
        listings_.pop_front();
      }
      if (!stillWanted(id, false))
        continue;
      protocol::ResourceSnapshot resources = service_.snapshot();
      const std::size_t xmlBytes = protocol::listAnswerSize(resources);
      std::string header = httpAnswerHeader(xmlBytes);
      const std::size_t bytes = header.size() + xmlBytes;
      if (!listingBudget_.take(bytes))
      {
        if (!stillWanted(id, true))
          continue;
        refuse("listing of " + std::to_string(bytes) + " bytes refused: larger than the " +
               std::to_string(options_.listingBytes) + " bytes that listings may take");
        finished(
            Done{ id, CoreService::fault("the listing is larger than the core may answer", protocol::kFaultLimit), 0 });
        continue;
      }
      if (!stillWanted(id, true))
      {
        listingBudget_.giveBack(bytes);
        continue;
      }
      Done d{ id, std::string(), bytes };
      d.answer.reserve(bytes);
      d.answer.append(header);
      protocol::appendListAnswer(d.answer, resources);
      resources.clear();
      finished(std::move(d));
    }
  }

  int listenFd_;
  int wakeFd_ = -1;
  const CoreService& service_;
  ServerOptions options_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 1;
  std::size_t pending_ = 0;             // bytes of other answers than listings not yet sent
  std::size_t listingConnections_ = 0;  // connections whose listing is queued, written or being sent
  ListingBudget listingBudget_;

  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::condition_variable listingReady_;
  std::deque<Job> jobs_;
  std::deque<std::uint64_t> listings_;
  std::set<std::uint64_t> wantedListings_;  // queued listings whose connections are open
  std::deque<Done> done_;
};
}  // namespace

void serve(int listenFd, const CoreService& service, const ServerOptions& options)
{
  Server server(listenFd, service, options);
  server.run();
}

}  // namespace QLX
