// One write queue per dive. A dive's note and sidecars are separate files
// written by separate awaits; two pushes of the same dive running side by
// side could land an older sidecar over a newer one, or rewrite the note
// between a sidecar and its note. Here the writes of one dive run one after
// another, and different dives never wait on each other.
//
// A job asked for while one of the same kind is still waiting (not yet
// started) joins it: the waiting job reads the dive when it starts, so it
// writes the latest state anyway, and a burst of edits costs one write.

'use strict';

// key → { jobs: waiting jobs, busy: a job is running, tail: the last job's promise }
var _diveQueues = new Map();

// By id, which survives a record being replaced by a sync; a dive without
// one (not yet saved) is its own key.
function _diveQueueKey(dive) {
  return dive && dive.id !== undefined && dive.id !== null ? 'id:' + dive.id : dive;
}

// Runs run() after every earlier job of this dive; resolves or rejects with
// its outcome. A job must not wait for another job of its own dive: it
// would wait for itself.
function _diveQueued(dive, kind, run) {
  var key = _diveQueueKey(dive);
  var q = _diveQueues.get(key);
  if (!q) {
    q = { jobs: [], busy: false, tail: null };
    _diveQueues.set(key, q);
  }
  for (var i = 0; i < q.jobs.length; i++) {
    if (q.jobs[i].kind === kind) {
      // The newest caller's closure may hold a newer record of the dive.
      q.jobs[i].run = run;
      return q.jobs[i].promise;
    }
  }
  var job = { kind: kind, run: run };
  job.promise = new Promise(function (resolve, reject) {
    job.resolve = resolve;
    job.reject = reject;
  });
  q.jobs.push(job);
  q.tail = job.promise;
  if (!q.busy) _diveQueueDrain(key, q);
  return job.promise;
}

async function _diveQueueDrain(key, q) {
  q.busy = true;
  while (q.jobs.length) {
    var job = q.jobs.shift();
    try {
      job.resolve(await job.run());
    } catch (e) {
      job.reject(e);
    }
  }
  q.busy = false;
  if (_diveQueues.get(key) === q) _diveQueues.delete(key);
}

// Resolves once every job queued so far for this dive has run.
function _diveQueueSettled(dive) {
  var q = _diveQueues.get(_diveQueueKey(dive));
  return q ? q.tail.then(function () {}, function () {}) : Promise.resolve();
}
