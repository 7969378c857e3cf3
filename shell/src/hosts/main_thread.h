// Hand work to the GTK main thread, in the order it was handed over, from any thread.
// Command answers, channel messages and events all pass through here, so the page sees
// them in the order native code produced them.
#pragma once

#include <functional>

namespace velmora::hosts {

void postToMain(std::function<void()> task);

// Runs, on the calling (main) thread, every task posted so far. For the stop, when the
// main loop no longer runs but answers still wait to reach the page.
void runPostedTasks();

}  // namespace velmora::hosts
