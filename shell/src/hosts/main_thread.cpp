#include "hosts/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace velmora::hosts {

namespace {

std::mutex queueMutex;
std::deque<std::function<void()>> queue;
bool drainScheduled = false;

void runBatch() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queueMutex);
    batch.swap(queue);
    drainScheduled = false;
  }
  for (auto& task : batch) task();
}

gboolean drain(gpointer) {
  runBatch();
  return G_SOURCE_REMOVE;
}

}  // namespace

void runPostedTasks() { runBatch(); }

void postToMain(std::function<void()> task) {
  std::lock_guard lock(queueMutex);
  queue.push_back(std::move(task));
  // One pending idle source drains everything queued so far; a task posted while a batch
  // runs lands in the next batch, so the order holds across batches too.
  if (!drainScheduled) {
    drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}

}  // namespace velmora::hosts
