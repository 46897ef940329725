// libFuzzer target: server XML documents are outside input. Built only by
// scripts/fuzz-model.sh, never by the normal build.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/model_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelk::fuzz::exerciseModelXML(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
