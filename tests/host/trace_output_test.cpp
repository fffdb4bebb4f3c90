// Trace lines gathered for a descriptor leave in the order they came, whether
// they fit the room, fill it or are larger than it.
#include "trace_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

std::string readAll(int fd) {
  std::string all;
  char chunk[256];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    all.append(chunk, static_cast<std::size_t>(got));
  return all;
}

TEST(TraceOutput, LinesLeaveInOrderWhateverTheirSizeAgainstTheRoom) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    vesk_host::trace_output output(ends[1], 16);
    output.add("abc");
    output.add("  < ", "twenty bytes of text");  // larger than the room
    output.add("0123456789");                    // fills what is left
    output.add("x");
  }  // flushed as it goes
  ::close(ends[1]);
  EXPECT_EQ(readAll(ends[0]), "abc\n  < twenty bytes of text\n0123456789\nx\n");
  ::close(ends[0]);
}

}  // namespace
