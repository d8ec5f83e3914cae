#pragma once

#include <cstdint>

namespace vorkii::platform {

// The kernel's identifier of the calling thread (as shown by ps -L and gdb).
std::uint32_t CurrentThreadId();

}  // namespace vorkii::platform
