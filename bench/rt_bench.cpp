// Throughput of the run-time layer's formatted output and list-directed and
// formatted input, on the kinds of records messages and case files use.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/rt/rt.h"

namespace rt = kelvora::rt;

namespace {

// The argument list is built inside the loop, so its cost is timed along with the formatting; only
// the bus text is made beforehand.
void BM_FmtMessage(benchmark::State& state) {
  const std::string bus = "BUS 1234";
  for (auto _ : state) {
    std::string s = rt::FMT("('Error(',A,'): ',A4,' invalid at Bus',A9,'. Changed to default')", {"Flow", "NAME", bus});
    benchmark::DoNotOptimize(s);
  }
  // One formatted record counts as one item, so the reported items per second are records per
  // second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FmtMessage);

void BM_FmtReportLine(benchmark::State& state) {
  for (auto _ : state) {
    // The seven values must follow the descriptors in order: 3(1X,I3) repeats to take 1, 22 and
    // 333, and 1X takes none.
    std::string s =
        rt::FMT("(1X,A9,3(1X,I3),1X,F11.4,1X,F11.4,1X,E12.5)", {"BUS 12", 1, 22, 333, 1.0234567, -12.5, 3.14159e-5});
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FmtReportLine);

void BM_ListReadRecord(benchmark::State& state) {
  // The quotes keep the blanks inside the name from ending the field.
  const std::string line = "  1234,'BUS NAME 12',1, 0.000, 0.000, 0.000, 0.000, 1, 1.02345, -12.3456, 1";
  std::int32_t num = 0, type = 0, area = 0, owner = 0;
  double gl = 0, bl = 0, pl = 0, ql = 0, vm = 0, va = 0;
  kelvora::FText<12> name;
  // One target per field of the line, in the same order: the ninth field, 1.02345, goes to vm.
  const rt::Target targets[] = {rt::Target::of(num), rt::Target::of(name), rt::Target::of(type), rt::Target::of(gl),
                                rt::Target::of(bl),  rt::Target::of(pl),   rt::Target::of(ql),   rt::Target::of(area),
                                rt::Target::of(vm),  rt::Target::of(va),   rt::Target::of(owner)};
  for (auto _ : state) {
    const int st = rt::LIST_READ(line, targets);
    benchmark::DoNotOptimize(st);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListReadRecord);

void BM_FormatReadRecord(benchmark::State& state) {
  // Fields are found by column, so the blanks count: I5 takes " 1234", 1X skips one, A8 takes "BUS
  // NAME", I3 takes "  1", then four fields of nine.
  const std::string line = " 1234 BUS NAME  1  1.02345 -12.3456    0.000    0.000";
  std::int32_t num = 0, type = 0;
  double vm = 0, va = 0, p = 0, q = 0;
  kelvora::FText<8> name;
  const rt::Target targets[] = {rt::Target::of(num), rt::Target::of(name), rt::Target::of(type), rt::Target::of(vm),
                                rt::Target::of(va),  rt::Target::of(p),    rt::Target::of(q)};
  for (auto _ : state) {
    const int st = rt::FORMAT_READ(line, "(I5,1X,A8,I3,4F9.4)", targets);
    benchmark::DoNotOptimize(st);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatReadRecord);

void BM_ListWrite(benchmark::State& state) {
  // Built once outside the loop, so wrapping the values is not timed here.
  const rt::Value items[] = {12, 1.0234567, -12.5, "NAME", rt::Logical{-1}};
  for (auto _ : state) {
    std::string s = rt::LIST_WRITE(items);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListWrite);

}  // namespace
