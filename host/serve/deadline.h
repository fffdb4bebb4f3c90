#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vesk_host {

// A time limit on one step of a connection. Arming it again, or cancelling
// it, forgets the step before: an expiry that was already on its way for it
// is dropped, so a late timer never ends the step after.
class deadline {
 public:
  explicit deadline(const boost::asio::any_io_executor& executor) : timer_(executor) {}

  // expired runs on the timer's executor when the step is not over in time;
  // it must hold what it uses alive itself.
  void arm(std::chrono::steady_clock::duration limit, std::function<void()> expired) {
    const std::uint64_t mine = ++generation_;
    timer_.expires_after(limit);
    timer_.async_wait([this, mine, expired = std::move(expired)](boost::system::error_code ec) {
      if (!ec && mine == generation_) expired();
    });
  }
  void cancel() {
    ++generation_;
    timer_.cancel();
  }

 private:
  boost::asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
};

}  // namespace vesk_host
