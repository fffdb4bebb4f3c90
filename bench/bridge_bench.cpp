// The bridge linked in, on a panel of its own: large "TG" replies, a long
// "XI" list and the alarm action over many controls.
#include <benchmark/benchmark.h>

#include <string>

#include "checksum_host.h"
#include "reply_traffic.h"
#include "vesk_script_helper.h"

namespace {

// The handlers do nothing, so the timings hold the base class's work and the host's answers. Only
// AlarmAction turns alarmHandling on.
class bench_panel : public vesk_script_helper {
 public:
  bench_panel(vesk_client_host* host, bool alarms) : vesk_script_helper(host, "") {
    alarmHandling = alarms;
  }
  void onButton(const vesk_button_notice&) override {}
  int onKind1(const vesk_data_notice&) override { return 0; }
  vesk_string onParentRequest(const vesk_parent_notice&) override { return vesk_string(); }
  void onTimer(int) override {}
};

// A count of 3 gives "alm_0,alm_1,alm_2", with no trailing comma; 0 gives an empty text.
std::string idList(int count) {
  std::string ids;
  for (int n = 0; n < count; ++n) {
    if (n > 0) ids += ',';
    ids += "alm_" + std::to_string(n);
  }
  return ids;
}

void TgReply(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::string reply = "value=" + std::string(bytes, '7');
  checksum_host host;
  // The host keeps only this pointer, so reply must stay alive and unchanged while the panel is in
  // use.
  host.tgReply = reply.data();
  bench_panel panel(&host, false);
  vesk_string result;
  // The traffic is sized by the whole reply, "value=" included: 1030 bytes for the argument 1024.
  againstTraffic(state, reply.size(), [&] {
    panel.textGet("value", "1", "4", result);
    benchmark::DoNotOptimize(result.c_str());
  });
  state.counters["bytes"] = static_cast<double>(bytes);
}
// The summary in main.cpp finds the last two sizes by name, as "/65536" and "/1048576", to work
// out the growth per byte.
BENCHMARK(TgReply)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void ControlIdList(benchmark::State& state) {
  std::string ids = idList(static_cast<int>(state.range(0)));
  checksum_host host;
  host.xiReply = ids.data();
  bench_panel panel(&host, false);
  for (auto _ : state) {
    // The list is made and destroyed inside the loop, so both are timed.
    vesk_stringlist list = panel.controlIdList("1", "alm_");
    benchmark::DoNotOptimize(list.count());
  }
  state.counters["ids"] = static_cast<double>(state.range(0));
}
BENCHMARK(ControlIdList)->Arg(100000)->Unit(benchmark::kMillisecond);

// "AckAll" with every control reading 1: an "alarm" write, a read and a
// "value" write per control.
void AlarmAction(benchmark::State& state) {
  std::string ids = idList(static_cast<int>(state.range(0)));
  char reading[] = "value=1";
  checksum_host host;
  host.xiReply = ids.data();
  host.tgReply = reading;
  bench_panel panel(&host, true);
  vesk_button_record record{0, 0, "1", "AckAll", nullptr};
  for (auto _ : state) panel.callback(&record, vesk_kind_button);
  state.counters["controls"] = static_cast<double>(state.range(0));
}
// The summary looks up "AlarmAction/10000" and divides by a fixed 10000, so a new size here must
// be changed there too.
BENCHMARK(AlarmAction)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
