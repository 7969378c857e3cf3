// Reading the vault: list the notes folder, read its notes (in one search
// where the plugin offers it, else a few at a time), keep the dive notes, merge them into the log (note-merge.js) and load
// their sidecars. The vault is the source of truth, except for dives with a
// change not yet written: those win, and are written again once the vault
// answers.

'use strict';

// Notes read at once. The plugin serves one vault from Obsidian's own
// process; thousands of requests at once only queue there, and each holds
// a socket and a pending promise here.
var OBS_READS_IN_FLIGHT = 8;
var OBS_SYNCED_BANNER_MS = 4000;

var _obsReadChain = Promise.resolve();

// Reads run one after another: two reads merging into the same log at once
// would each undo the other.
function syncFromObsidian(showBanner) {
  var run = _obsReadChain.then(function () { return _syncFromObsidianNow(showBanner); });
  _obsReadChain = run.catch(function () { return false; });
  return run;
}

// Calls read(item) for every item with at most `limit` in flight; answers
// the results in item order. A read that fails answers null.
async function _obsReadBounded(items, limit, read) {
  var out = new Array(items.length);
  var next = 0;
  async function worker() {
    while (next < items.length) {
      var i = next++;
      try { out[i] = await read(items[i]); } catch (e) { out[i] = null; }
    }
  }
  var workers = [];
  for (var w = 0; w < Math.min(limit, items.length); w++) workers.push(worker());
  await Promise.all(workers);
  return out;
}

// null when the note could not be read. An error page answered with 200
// (a proxy, a plugin fault) is no note either, and must not read as a
// note without `type: dive`, which would drop its dive from the log.
async function _obsReadNote(name) {
  var res = await _obsGet(_obsNoteUrl(name));
  if (!res.ok) return null;
  var type = res.headers && typeof res.headers.get === 'function' ? String(res.headers.get('Content-Type') || '') : '';
  if (/text\/html/i.test(type)) return null;
  return res.text();
}

// The plugin's search applies a JsonLogic query to every note of the vault
// and answers each note's result in one reply; with the note's text as the
// result, one request carries the whole folder. Thousands of single reads
// cost far more than the bytes they bring, in the plugin's process as much as
// here. Answers a Map of listed name to text for the notes the search gave,
// or null when it could not (a plugin without the route, an error).
var OBS_SEARCH_TYPE = 'application/vnd.olrapi.jsonlogic+json';

async function _obsSearchNotes(names) {
  var prefix = _obsFolder() + '/';
  var inFolder = { '==': [{ substr: [{ var: 'path' }, 0, prefix.length] }, prefix] };
  // An empty text counts as no result, so such a note is read on its own.
  var query = { if: [inFolder, { var: 'content' }, ''] };
  var headers = obsJsonHeaders();
  headers['Content-Type'] = OBS_SEARCH_TYPE;
  var res = await fetch(OBS_BASE + '/search/', {
    method: 'POST', headers: headers, body: JSON.stringify(query), cache: 'no-store'
  });
  if (!res.ok) return null;
  var body = await res.json();
  if (!Array.isArray(body)) return null;
  var wanted = new Set(names);
  var found = new Map();
  body.forEach(function (item) {
    if (!item || typeof item.filename !== 'string' || typeof item.result !== 'string') return;
    if (item.filename.slice(0, prefix.length) !== prefix) return;
    var name = item.filename.slice(prefix.length);
    if (wanted.has(name)) found.set(name, item.result);
  });
  return found;
}

// Every listed note's text in listing order, null for one that could not be
// read: the search first, then single reads (a few at a time) for whatever
// it did not bring.
async function _obsReadNotes(names) {
  var found = null;
  try { found = await _obsSearchNotes(names); } catch (e) { found = null; }
  var texts = names.map(function (n) { return found && found.has(n) ? found.get(n) : null; });
  var missing = [];
  names.forEach(function (n, i) { if (texts[i] === null) missing.push(i); });
  if (!missing.length) return texts;
  var read = await _obsReadBounded(missing.map(function (i) { return names[i]; }), OBS_READS_IN_FLIGHT, _obsReadNote);
  missing.forEach(function (idx, k) { texts[idx] = read[k]; });
  return texts;
}

// Only dive notes of this diver: `type: dive`, and no shared dive (those
// come in through the import of shared dives only).
function _obsIsVaultDive(text) {
  var t = text.indexOf('\r') >= 0 ? text.replace(/\r\n?/g, '\n') : text;
  var head = _noteHead(t);
  return !!head && head.type === 'dive' && !head.sharedIntent;
}

var OBS_NOT_A_LISTING = 'The vault answered with something other than a folder listing \u2014 using local cache.';

function _obsOffline(showBanner, log, history) {
  obsAvailable = false;
  setSidebarSync('Obsidian offline');
  if (showBanner) _obsBanners(log, history || log, 'warn');
  return false;
}

// The log after a read: the merge's list, less the dives whose notes the
// listing no longer holds. A listed note that could not be read keeps its
// dive (it is read again next time), and a dive with an unwritten change
// always stays.
function _obsSettleLog(merged, listed) {
  return merged.filter(function (d) {
    if (!d) return false;
    if (d._pendingSync) return true;
    return !!d._filename && listed.has(d._filename);
  });
}

async function _syncFromObsidianNow(showBanner) {
  var OFFLINE = 'Obsidian not reachable \u2014 using local cache. Open Obsidian and reload to sync.';
  try {
    setSidebarSync('Syncing\u2026');
    await _obsKeyReady();
    await _obsBaseReady();
    var listing = await _obsGet(_obsFolderUrl());
    if (!listing.ok) return _obsOffline(showBanner, 'Could not reach Obsidian vault \u2014 using local cache.');
    var listed = _obsListingNames(await listing.json());
    // Something answered, but not with the plugin's listing (a proxy, another
    // server on the port, a plugin fault): reading it as an empty folder
    // would empty the log, so it is an error that keeps everything.
    if (!listed) return _obsOffline(showBanner, OBS_NOT_A_LISTING);
    obsAvailable = true;
    var names = listed.filter(function (f) {
      return /\.md$/.test(f) && f.indexOf('/') < 0;
    });
    var folder = _obsFolder();

    if (!names.length) {
      if (showBanner) {
        _obsBanners('No dive notes found in "' + folder + '/" \u2014 save your first dive to get started.',
          'No dive notes found in "' + folder + '/".', 'warn');
      }
      var keep = dives.filter(function (d) { return d && d._pendingSync; });
      dives.length = 0;
      keep.forEach(function (d) { dives.push(d); });
      _persistDives();
      _obsPushPending();
      renderHistory();
      updateCount();
      setSidebarSync('0 dives in vault');
      return true;
    }

    var texts = await _obsReadNotes(names);
    // Another place chosen for the log meanwhile: these notes are not its dives.
    if (syncMode !== 'obsidian') return false;
    var notes = [];
    for (var i = 0; i < names.length; i++) {
      var text = texts[i];
      // Unread notes go to the merge as unreadable, so their dives stay.
      if (typeof text !== 'string') notes.push({ name: names[i], text: null });
      else if (_obsIsVaultDive(text)) notes.push({ name: names[i], text: text });
    }
    var keptNames = new Set(notes.map(function (n) { return n.name; }));
    // A note copied with its uid gets one of its own: the listing shows
    // which file has the sidecars.
    var inVault = new Set(listed);
    var copies = typeof _settleUidCopies === 'function' ? await _settleUidCopies(notes, dives, function (name) {
      var stem = name.replace(/\.md$/, '');
      return inVault.has(stem + '.profile.json') || inVault.has(stem + '.footage.json');
    }) : [];
    if (syncMode !== 'obsidian') return false;
    var result = mergeNotes(dives, notes);
    var log = _obsSettleLog(result.dives, keptNames);
    log.sort(function (a, b) { return _intDiveNumber(a.divenum) - _intDiveNumber(b.divenum); });
    dives.length = 0;
    log.forEach(function (d) { dives.push(d); });
    _lastImportFilenames = result.readNames;

    _obsPushPending();
    if (copies.length) await _writeUidCopies(copies, _obsPutNoteText);
    _call('_backfillRegistry', dives);
    await _obsLoadSidecars();
    _call('migrateAbundance');
    _persistDives();
    _call('acBootstrap');
    renderHistory();
    updateCount();

    if (showBanner) {
      var n = dives.length;
      var text2 = 'Synced ' + n + (n === 1 ? ' dive' : ' dives') + ' from Obsidian vault';
      _obsBanners(text2, text2, 'ok', OBS_SYNCED_BANNER_MS);
    }
    setSidebarSync('Synced to vault');
    return true;
  } catch (e) {
    if (window.console) console.warn('Velmora: could not read the vault', e && e.message ? e.message : e);
    return _obsOffline(showBanner, OFFLINE);
  }
}

// One note's text as it is, under its own name: 'ok' or 'fail'.
async function _obsPutNoteText(name, text) {
  var res = await fetch(_obsNoteUrl(name), { method: 'PUT', headers: obsHeaders('text/markdown'), body: text });
  return res && res.ok ? 'ok' : 'fail';
}

async function _obsLoadSidecars() {
  var steps = ['loadAllSidecars', 'loadAllProfileSidecars', 'applyAllSidecars'];
  for (var i = 0; i < steps.length; i++) {
    var fn = window[steps[i]];
    if (typeof fn !== 'function') continue;
    try { await fn(dives); } catch (e) { if (window.console) console.warn(e); }
  }
  // The log now holds only this vault's dives.
  if (typeof migrateLegacyFootage === 'function') {
    try { await migrateLegacyFootage(dives.slice()); } catch (e) { if (window.console) console.warn(e); }
  }
}

// Every dive with an unwritten change, written again without waiting. A
// dive with footage gets its sidecar first, and its note only once that
// landed: a note must never point at clips its sidecar does not hold.
function _obsPushPending() {
  dives.filter(function (d) { return d && d._pendingSync; }).forEach(function (d) {
    var push = function () { return pushToObsidian(d).catch(function () { return null; }); };
    if (_hasFootage(d) && typeof writeSidecar === 'function') {
      Promise.resolve().then(function () { return writeSidecar(d); }).then(function (r) {
        if (r !== 'fail') return push();
        return null;
      }, function () { return null; });
    } else {
      push();
    }
  });
}
