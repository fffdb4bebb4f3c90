// A forked child with a deadline: what it wrote, how it ended, and that
// past the deadline its whole group goes, what it started included.
#include "forked_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "process_ended.h"

namespace {

using namespace std::chrono_literals;
using vesk_host::forked_outcome;
using vesk_host::runForked;

// The result of write is dropped on purpose; the "!" is there because GCC warns about an ignored
// result even behind a plain cast to void.
void say(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

TEST(ForkedChild, GivesBackWhatEachChannelCarriedAndTheExitStatus) {
  const forked_outcome ran = runForked(
      2,
      [](const std::vector<int>& channels) {
        say(channels[0], "first");
        say(channels[1], "second");
        return 7;
      },
      10s);
  EXPECT_EQ(ran.how, forked_outcome::end::exited);
  EXPECT_EQ(ran.code, 7);
  EXPECT_EQ(ran.channels, (std::vector<std::string>{"first", "second"}));
}

TEST(ForkedChild, KeepsTheLastBytesOfAChannel) {
  const forked_outcome ran = runForked(
      1,
      [](const std::vector<int>& channels) {
        // A thousand one-byte writes against a limit of 5: the last five, for i from 995 to 999,
        // leave "56789".
        for (int i = 0; i < 1000; ++i) say(channels[0], std::to_string(i % 10));
        return 0;
      },
      10s, 5);
  ASSERT_EQ(ran.channels.size(), 1u);
  EXPECT_EQ(ran.channels[0], "56789");
}

TEST(ForkedChild, NamesTheSignalThatEndedIt) {
  const forked_outcome ran = runForked(
      0,
      [](const std::vector<int>&) {
        ::raise(SIGTERM);
        // The signal ends the child before this line; were it reached, the outcome would be exited
        // and the test would fail.
        return 0;
      },
      10s);
  EXPECT_EQ(ran.how, forked_outcome::end::signalled);
  EXPECT_EQ(ran.code, SIGTERM);
}

TEST(ForkedChild, PastTheDeadlineItsGroupIsKilledWhatItStartedIncluded) {
  int pids[2];
  // This pipe is made before the fork, so the child inherits it. It carries the grandchild's pid,
  // which leaves the channel free for the text that is checked.
  ASSERT_EQ(::pipe(pids), 0);
  const auto began = std::chrono::steady_clock::now();
  const forked_outcome ran = runForked(
      1,
      [&pids](const std::vector<int>& channels) {
        // The grandchild stays in the child's process group and also inherits the channel's write
        // end, so ending the child alone would leave both a process and an open channel.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
          for (;;) ::pause();
        }
        (void)!::write(pids[1], &grandchild, sizeof grandchild);
        say(channels[0], "stuck");
        for (;;) ::pause();
        return 0;
      },
      300ms);
  ::close(pids[1]);
  EXPECT_EQ(ran.how, forked_outcome::end::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(ran.channels[0], "stuck");
  pid_t grandchild = -1;
  // The pid was written before the deadline and waits in the pipe's buffer, so it can still be
  // read after its writer was killed.
  ASSERT_EQ(::read(pids[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  ::close(pids[0]);
  EXPECT_TRUE(vesk_test::endsWithin(grandchild, 1000ms))
      << "the child's child " << grandchild << " outlived the deadline";
}

}  // namespace
