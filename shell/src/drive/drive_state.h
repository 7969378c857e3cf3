// GDriveState: the one lock of the drive connector. A refresh holds it from reading the
// record to saving the renewed one, so two calls that find the token expired refresh it
// once: the second waits, then finds the fresh token. Saving and forgetting the record
// hold it too. It is never held while a box waits for the user.
#pragma once

#include <mutex>

namespace velmora::drive {

struct GDriveState {
  std::mutex lock;
};

}  // namespace velmora::drive
