// Work over many files on several cores. The library holds one file per
// process, so each worker is a child process of its own: it is forked with
// the list of tasks already in memory, receives task numbers over a pipe and
// sends each result back over another. A worker that dies (a signal, an
// abort) costs only the task it was on: that task is reported as failed and
// a new worker takes its place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace trelvo_cli {

// What a worker hands back for one task; only these bytes cross processes.
struct TaskResult {
  bool ok = true;
  std::string output;    // the command's output for the task (index rows, findings)
  std::string messages;  // lines for standard error, already safe for a terminal
  std::string summary;   // anything else the command tallies (its own format)
  bool lost = false;     // set by the pool: no worker finished the task; `messages`
                         // holds why, on one line without its end
};

struct PoolRun {
  std::size_t delivered = 0;  // tasks whose result was delivered
  bool interrupted = false;   // SIGINT or SIGTERM came; no new task was started after it
};

// Runs `work(i)` for every i in [0, count) in `workers` child processes
// (at least one) and calls `deliver(i, result)` in the parent, in task
// order. After an interrupt the tasks in progress are finished and
// delivered, and no other task starts. `tick` is called in the parent at
// least every 200 ms while the run goes on.
PoolRun runPool(std::size_t count, int workers, const std::function<TaskResult(std::size_t)>& work,
                const std::function<void(std::size_t, TaskResult&)>& deliver,
                const std::function<void()>& tick);

// Every core the system has online.
int coreCount();

}  // namespace trelvo_cli
