#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace trelvo::platform {

// Asked of the system once: the answer reads a file of the system each time
// (a few microseconds, on every request that decodes).
unsigned hardwareThreads() {
  static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return threads;
}

void runOnThreads(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  const std::size_t helpers =
      count == 0 ? 0 : std::min<std::size_t>(std::max(1u, threads), count) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started (and this one) do the rest
    }
  }
  drain();
  for (std::thread& t : pool) t.join();
}

}  // namespace trelvo::platform
