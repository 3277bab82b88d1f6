#include "batch_pool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <vector>

namespace trelvo_cli {

namespace {

volatile sig_atomic_t interrupt_seen = 0;

void onInterrupt(int) { interrupt_seen = 1; }

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A result on the wire: task number, ok flag, the three texts' sizes, the texts.
struct Header {
  std::uint64_t task;
  std::uint64_t ok;
  std::uint64_t sizes[3];
};

bool sendResult(int fd, std::size_t task, const TaskResult& r) {
  const Header h{task, r.ok ? 1u : 0u, {r.output.size(), r.messages.size(), r.summary.size()}};
  return writeAll(fd, &h, sizeof h) && writeAll(fd, r.output.data(), r.output.size()) &&
         writeAll(fd, r.messages.data(), r.messages.size()) &&
         writeAll(fd, r.summary.data(), r.summary.size());
}

bool receiveResult(int fd, std::size_t& task, TaskResult& r) {
  Header h{};
  if (!readAll(fd, &h, sizeof h)) return false;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 34;  // nothing a worker sends is this big
  for (std::uint64_t s : h.sizes)
    if (s > kLimit) return false;
  task = static_cast<std::size_t>(h.task);
  r.ok = h.ok != 0;
  std::string* texts[3] = {&r.output, &r.messages, &r.summary};
  for (int i = 0; i < 3; ++i) {
    texts[i]->resize(static_cast<std::size_t>(h.sizes[i]));
    if (!readAll(fd, texts[i]->data(), texts[i]->size())) return false;
  }
  return true;
}

// Tasks handed to a worker before it finished the previous ones, so that it
// never waits for the parent between two small files.
constexpr std::size_t kQueueDepth = 3;

struct Worker {
  pid_t pid = -1;
  int task_fd = -1;    // the parent writes task numbers here
  int result_fd = -1;  // and reads results here
  std::deque<std::size_t> tasks;  // sent and not yet answered, oldest first
};

[[noreturn]] void workerLoop(int task_fd, int result_fd,
                             const std::function<TaskResult(std::size_t)>& work) {
  // The parent decides when to stop: an interrupt on the terminal reaches
  // the whole process group, and the task in hand is finished.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);
  std::uint64_t task = 0;
  while (readAll(task_fd, &task, sizeof task)) {
    TaskResult result;
    try {
      result = work(static_cast<std::size_t>(task));
    } catch (const std::exception& e) {
      result = TaskResult{};
      result.ok = false;
      result.messages = std::string("unexpected failure: ") + e.what() + "\n";
    }
    if (!sendResult(result_fd, static_cast<std::size_t>(task), result)) break;
  }
  // No exit handlers and no flushing of stdio buffers inherited from the parent.
  ::_exit(0);
}

bool spawn(Worker& w, std::vector<Worker>& all,
           const std::function<TaskResult(std::size_t)>& work) {
  int tasks[2], results[2];
  if (::pipe(tasks) != 0) return false;
  if (::pipe(results) != 0) {
    ::close(tasks[0]);
    ::close(tasks[1]);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {tasks[0], tasks[1], results[0], results[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::close(tasks[1]);
    ::close(results[0]);
    // The other workers' pipes stay with the parent only, so that the end of
    // a worker shows as the end of its own pipe.
    for (const Worker& other : all) {
      if (other.task_fd >= 0) ::close(other.task_fd);
      if (other.result_fd >= 0) ::close(other.result_fd);
    }
    workerLoop(tasks[0], results[1], work);
  }
  ::close(tasks[0]);
  ::close(results[1]);
  w.pid = pid;
  w.task_fd = tasks[1];
  w.result_fd = results[0];
  w.tasks.clear();
  return true;
}

// Ends a worker whose pipe broke; says how it ended.
std::string reap(Worker& w) {
  ::close(w.task_fd);
  ::close(w.result_fd);
  w.task_fd = w.result_fd = -1;
  int status = 0;
  std::string how = "the worker process ended";
  if (::waitpid(w.pid, &status, 0) == w.pid) {
    if (WIFSIGNALED(status)) {
      how += " by signal " + std::to_string(WTERMSIG(status)) + " (" +
             std::string(strsignal(WTERMSIG(status))) + ")";
    } else if (WIFEXITED(status)) {
      how += " with status " + std::to_string(WEXITSTATUS(status));
    }
  }
  w.pid = -1;
  return how;
}

bool dispatch(Worker& w, std::size_t task) {
  const std::uint64_t t = task;
  if (!writeAll(w.task_fd, &t, sizeof t)) return false;
  w.tasks.push_back(task);
  return true;
}

}  // namespace

int coreCount() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

PoolRun runPool(std::size_t count, int workers, const std::function<TaskResult(std::size_t)>& work,
                const std::function<void(std::size_t, TaskResult&)>& deliver,
                const std::function<void()>& tick) {
  PoolRun run;
  if (count == 0) return run;
  if (workers < 1) workers = 1;
  if (static_cast<std::size_t>(workers) > count) workers = static_cast<int>(count);

  interrupt_seen = 0;
  struct sigaction on_interrupt {}, old_int{}, old_term{}, ignore{}, old_pipe{};
  on_interrupt.sa_handler = onInterrupt;  // no SA_RESTART: poll returns at once
  sigemptyset(&on_interrupt.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &on_interrupt, &old_int);
  ::sigaction(SIGTERM, &on_interrupt, &old_term);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);

  std::vector<Worker> pool(static_cast<std::size_t>(workers));
  std::map<std::size_t, TaskResult> done;  // results waiting for an earlier one
  std::deque<std::size_t> again;           // tasks of a lost worker not yet started
  std::size_t next = 0;
  auto failTask = [&](std::size_t task, const std::string& why) {
    TaskResult r;
    r.ok = false;
    r.lost = true;
    r.messages = why;
    done[task] = std::move(r);
  };
  // A worker that ended: the task it was on fails, the ones queued behind it go again.
  auto lose = [&](Worker& w, const char* when) {
    std::deque<std::size_t> queued = w.tasks;
    const std::string how = reap(w);
    w.tasks.clear();
    if (queued.empty()) return;
    failTask(queued.front(), how + when);
    queued.pop_front();
    again.insert(again.begin(), queued.begin(), queued.end());
  };
  auto feed = [&](Worker& w) {
    int attempts = 0;  // workers that ended before they could take the task
    while (!interrupt_seen && (!again.empty() || next < count) && w.tasks.size() < kQueueDepth) {
      const bool retry = !again.empty();
      const std::size_t task = retry ? again.front() : next;
      if (w.pid < 0 && !spawn(w, pool, work)) {
        failTask(task, std::string("cannot start a worker process: ") + std::strerror(errno));
      } else if (!dispatch(w, task)) {
        lose(w, " before it took this file");
        if (++attempts < 3) continue;  // a new worker takes it
        failTask(task, "no worker process could take this file");
      }
      if (retry) {
        again.pop_front();
      } else {
        ++next;
      }
    }
  };
  for (Worker& w : pool) feed(w);

  while (true) {
    while (true) {
      auto it = done.find(run.delivered);
      if (it == done.end()) break;
      deliver(it->first, it->second);
      done.erase(it);
      ++run.delivered;
    }
    std::vector<pollfd> fds;
    std::vector<Worker*> polled;
    for (Worker& w : pool) {
      if (w.tasks.empty()) continue;
      fds.push_back(pollfd{w.result_fd, POLLIN, 0});
      polled.push_back(&w);
    }
    if (fds.empty()) break;
    const int ready = ::poll(fds.data(), fds.size(), 200);
    tick();
    if (ready <= 0) continue;  // timeout or interrupt
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& w = *polled[i];
      std::size_t task = 0;
      TaskResult result;
      if (receiveResult(w.result_fd, task, result) && task == w.tasks.front()) {
        w.tasks.pop_front();
        done[task] = std::move(result);
      } else {
        lose(w, " while reading this file");
      }
      feed(w);
    }
  }
  run.interrupted = interrupt_seen != 0;

  for (Worker& w : pool) {
    if (w.pid < 0) continue;
    ::close(w.task_fd);  // the worker sees the end of its tasks and leaves
    ::close(w.result_fd);
    int status = 0;
    ::waitpid(w.pid, &status, 0);
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  return run;
}

}  // namespace trelvo_cli
