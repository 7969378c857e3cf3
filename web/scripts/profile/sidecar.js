// The profile sidecar: <basename>.profile.json beside each dive's note,
// its in-memory cache, and its load, write and delete on every backend.
