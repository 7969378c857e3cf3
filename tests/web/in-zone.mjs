// Runs `fn` with the process in the time zone `zone` and puts the old zone
// back afterwards. Node reads TZ again whenever it is assigned, and jsdom's
// windows share the process's clock and zone, so a test can pin the zone
// that shows a fault, whatever zone the machine is in.
export async function inZone(zone, fn) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    return await fn();
  } finally {
    if (before === undefined) delete process.env.TZ;
    else process.env.TZ = before;
  }
}
