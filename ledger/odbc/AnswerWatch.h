#pragma once

#include <atomic>
#include <chrono>
#include <vector>

// A server that stops answering (hung, or its processes stopped) keeps a call into the
// driver waiting for ever: neither the driver's query timeout nor TCP notices it, since
// the server's host still acknowledges every packet. A watch shuts the connection's
// sockets once its time is up, and the call returns with an error.
namespace quellat::ledger::odbc {

class AnswerWatch {
 public:
  // While it lives, `sockets` are shut down once `limit` has passed, and `expired` turns
  // true first. No sockets: it watches nothing.
  AnswerWatch(const std::vector<int>& sockets, std::chrono::seconds limit, std::atomic<bool>& expired);
  ~AnswerWatch();
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;

 private:
  long long id_ = 0;  // 0: nothing watched
};

// The socket descriptors this process has open, in ascending order.
std::vector<int> OpenSockets();

}  // namespace quellat::ledger::odbc
