// Fuzz target: the plot-sample reader (.plt), titles only and with every
// row. Whatever the input, the unit is closed, the outcome and its status
// agree, and the external sample set holds no row beyond its columns.
#include "dynamics/models/trends/trend_store.h"
#include "fuzz_case.h"
#include "platform/rt/rt.h"
#include "plots/plot_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::MSG_SET_PROCESS_MASTER(false);
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "plt");
  for (const bool samples : {false, true}) {
    int status = 0;
    const bool whole = kelvora::PLOT_EXT_DATA_READ(samples, file.string(), status);
    if (kelvora::rt::UNIT_IS_OPEN(4)) kelvora::fuzz::violated("the sample file stays open");
    if (whole != (status == 0)) kelvora::fuzz::violated("the outcome and the status disagree");
    if (!samples) continue;
    const kelvora::TrendSamples& e = kelvora::TRNDSE;
    if (e.rows < 0 || e.rows > e.capacity) kelvora::fuzz::violated("rows beyond the sample columns");
    if (e.data.size() < static_cast<std::size_t>(e.cols) * static_cast<std::size_t>(e.capacity))
      kelvora::fuzz::violated("sample columns smaller than their capacity");
    if (kelvora::TRNDSE_ROWS != e.rows) kelvora::fuzz::violated("the row count disagrees with the samples");
  }
  return 0;
}
