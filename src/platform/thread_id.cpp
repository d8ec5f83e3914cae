/*
 * Returns the kernel thread id, fetched once per thread and then cached.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace vorkii::platform {

std::uint32_t CurrentThreadId() {
  thread_local const auto id = static_cast<std::uint32_t>(gettid());
  return id;
}

}  // namespace vorkii::platform
