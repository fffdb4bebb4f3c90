// Writes a random session for the CCU panel: presses of its controls (forced
// now and then), parent requests, ticks, notices, time passing and tables.
// The same seed always gives the same lines.
//   random_session SEED LINES FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: random_session SEED LINES FILE\n");
    return 2;
  }
  // A seed that is not a number reads as 0, and so does a line count, which then leaves only the
  // heading line in the file.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(std::strtoul(argv[1], nullptr, 10)));
  const long lines = std::strtol(argv[2], nullptr, 10);
  std::ofstream out(argv[3]);
  if (!out) {
    std::fprintf(stderr, "random_session: cannot write %s\n", argv[3]);
    return 2;
  }
  // Plain modulo instead of a standard distribution, whose results may differ between libraries; n
  // must not be 0.
  const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const buttons[] = {"Allocate_A", "Allocate_C", "Deallocate", "Confirm",
                                        "Cancel"};
  static const char* const requests[] = {"myParam=abc",     "return=all", "return=myParam",
                                         "instance=studio", "_events",    "_commands",
                                         "myParam=%1%2",    "",           "a.b.c=d"};
  out << "# random session, seed " << argv[1] << "\n";
  for (long i = 0; i < lines; ++i) {
    // Of eight equal shares, two press CCU buttons, two press action buttons, and requests, time,
    // ticks and the show/notify pair get one each.
    switch (pick(8)) {
      case 0:
      case 1:
        // Two draws in one chain rely on C++17's left-to-right order for <<; otherwise a seed
        // could give other lines.
        out << "press CCU_" << 1 + pick(10) << (pick(6) == 0 ? " force" : "") << "\n";
        break;
      case 2:
      case 3:
        out << "press " << buttons[pick(5)] << (pick(6) == 0 ? " force" : "") << "\n";
        break;
      case 4:
        if (pick(8) == 0)
          out << "request null\n";
        else
          out << "request \"" << requests[pick(9)] << "\"\n";
        break;
      case 5:
        out << "advance " << pick(4000) << "ms\n";
        break;
      case 6:
        // Timer 1 gets about 60% of the ticks: half outright, plus a fifth of the other half.
        out << (pick(2) ? "tick 1\n" : "tick " + std::to_string(pick(5)) + "\n");
        break;
      default:
        if (pick(4) == 0)
          out << "show\n";
        else
          out << "notify "
              << "167"[pick(3)] << (pick(2) ? " \"host text\"" : "") << "\n";
        break;
    }
  }
  return out.good() ? 0 : 2;
}
