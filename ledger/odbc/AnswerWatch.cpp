#include "ledger/odbc/AnswerWatch.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quellat::ledger::odbc {
namespace {

// One thread for every watch of the process, started with the first. A process forked
// while another thread held the watcher's lock would find it locked for ever, and its
// thread gone: the fork waits for the lock, and the child starts afresh.
class Watcher {
 public:
  static Watcher& Instance() {
    static Watcher watcher;
    return watcher;
  }

  Watcher() {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] { Instance().AfterFork(); });
  }

  long long Add(const std::vector<int>& sockets, std::chrono::steady_clock::time_point deadline,
                std::atomic<bool>& expired) {
    std::lock_guard lock(mutex_);
    if (!thread_) thread_ = std::make_unique<std::thread>([this] { Watch(); });
    watches_.emplace(++lastId_, Entry{sockets, deadline, &expired});
    return lastId_;
  }
  void Remove(long long id) {
    std::lock_guard lock(mutex_);
    watches_.erase(id);
  }

  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_all();
    if (thread_) thread_->join();
  }

 private:
  struct Entry {
    std::vector<int> sockets;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool>* expired;
  };

  // In the child of a fork, which holds the lock: the parent's thread and the calls it
  // watched are not there.
  void AfterFork() {
    parentThread_ = thread_.release();  // a thread of the parent: kept, never joined here
    watches_.clear();
    mutex_.unlock();
  }

  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      woken_.wait_for(lock, std::chrono::milliseconds(200));
      const auto now = std::chrono::steady_clock::now();
      for (auto& [id, entry] : watches_) {
        if (now < entry.deadline || entry.expired->load()) continue;
        entry.expired->store(true);
        // The call waiting on them returns; the connection is of no more use.
        for (int fd : entry.sockets) shutdown(fd, SHUT_RDWR);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  std::unique_ptr<std::thread> thread_;
  std::thread* parentThread_ = nullptr;
  std::map<long long, Entry> watches_;
  long long lastId_ = 0;
  bool stopping_ = false;
};

}  // namespace

AnswerWatch::AnswerWatch(const std::vector<int>& sockets, std::chrono::seconds limit,
                         std::atomic<bool>& expired) {
  if (sockets.empty()) return;
  id_ = Watcher::Instance().Add(sockets, std::chrono::steady_clock::now() + limit, expired);
}

AnswerWatch::~AnswerWatch() {
  if (id_) Watcher::Instance().Remove(id_);
}

std::vector<int> OpenSockets() {
  std::vector<int> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) sockets.push_back(fd);
  }
  std::sort(sockets.begin(), sockets.end());
  return sockets;
}

}  // namespace quellat::ledger::odbc
