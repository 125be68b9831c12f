#include "windows/memory_stream.hpp"

#include <shlwapi.h>

namespace veltrane::shell::win32 {

// SHCreateMemStream's stream copies the bytes and may be read from any thread, as the
// runtime reads a response's body.
Com<IStream> memory_stream(std::span<const std::uint8_t> bytes) {
  return Com<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

}  // namespace veltrane::shell::win32
