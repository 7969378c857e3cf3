// Hand work to the GTK main thread, in the order it was handed over, from any thread.
// Command answers, channel messages and events all pass through here, so the page sees
// them in the order native code produced them.
#pragma once

#include <functional>

namespace velmora::hosts {

void postToMain(std::function<void()> task);

}  // namespace velmora::hosts
