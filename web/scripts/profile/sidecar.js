// The profile sidecar: <basename>.profile.json beside each dive's note,
// its in-memory cache, and its load, write and delete on every backend.

// uid → the sidecar object as read or last written. The chart, sharing and
// the rename clean-up all look a dive's profile up here, never on disk.
var _profiles = new Map();
