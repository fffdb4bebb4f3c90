#pragma once

#include <map>
#include <mutex>
#include <string>

namespace vesk_host {

// Open connections, in all and by client address. Admitted on the I/O
// thread; released wherever a connection's last owner lets it go, which may
// be the plug-in's thread, hence the lock.
class connection_counter {
 public:
  bool admit(const std::string& address, int total, int perAddress);
  void release(const std::string& address);
  int open() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> byAddress_;
  int open_ = 0;
};

// One admitted connection's place in the count, given back when it goes;
// it moves with the socket when a connection becomes an event stream.
class admission {
 public:
  admission() = default;
  admission(connection_counter& counter, std::string address)
      : counter_(&counter), address_(std::move(address)) {}
  ~admission() {
    if (counter_) counter_->release(address_);
  }
  admission(admission&& other) noexcept
      : counter_(other.counter_), address_(std::move(other.address_)) {
    other.counter_ = nullptr;
  }
  admission& operator=(admission&& other) noexcept {
    if (this != &other) {
      if (counter_) counter_->release(address_);
      counter_ = other.counter_;
      address_ = std::move(other.address_);
      other.counter_ = nullptr;
    }
    return *this;
  }
  admission(const admission&) = delete;
  admission& operator=(const admission&) = delete;

 private:
  connection_counter* counter_ = nullptr;
  std::string address_;
};

}  // namespace vesk_host
