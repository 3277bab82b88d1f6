// The pool where the tool cannot fork (Windows): every task runs in this
// process, one after the other, and is delivered as soon as it is done.
// A task that crashes the process is not survived here.
#include <thread>

#include "batch_pool.h"

namespace trelvo_cli {

int coreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

PoolRun runPool(std::size_t count, int /*workers*/,
                const std::function<TaskResult(std::size_t)>& work,
                const std::function<void(std::size_t, TaskResult&)>& deliver,
                const std::function<void()>& tick) {
  PoolRun run;
  for (std::size_t i = 0; i < count; ++i) {
    TaskResult result = work(i);
    deliver(i, result);
    ++run.delivered;
    tick();
  }
  return run;
}

}  // namespace trelvo_cli
