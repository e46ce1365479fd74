// libFuzzer target: reading any bytes as a bitmap ends in a picture or in one
// of the program's errors, never in a crash, a hang or an unbounded allocation.

#include <cstddef>
#include <cstdint>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    // The bound keeps a header's pixel memory within what the fuzzer's memory limit allows.
    const kastelmo::Picture picture = kastelmo::readBitmapMemory(data, size, kastelmo::ReadLimits{64u << 20});
    (void)kastelmo::depthCategory(picture);
  } catch (const kastelmo::Error&) {
  }
  return 0;
}
