// Sharing and export in the real page scripts under jsdom: what a shared
// copy carries, receiving shared notes through the import, Export all with
// uids minted on the way, the profile saved beside a shared note in the
// desktop shell, and names and markup from notes kept harmless. The shell's
// bridge is an in-memory stand-in here; the real window, Chromium and the
// real unzip tool take over in tests/shell, tests/browser and share-zip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const plain = (x) => JSON.parse(JSON.stringify(x));

// Resolves once fn() is truthy on the page's own clock.
async function until(page, fn, what) {
  for (let i = 0; i < 400; i++) {
    const v = fn();
    if (v) return v;
    await page.tick(10);
  }
  throw new Error('timed out waiting for ' + what);
}

const toasts = (doc) => [...doc.querySelectorAll('.toast-text')].map((t) => t.textContent);

function blobText(w, blob) {
  return new Promise((resolve, reject) => {
    const r = new w.FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error);
    r.readAsText(blob);
  });
}

// Every file the page hands to the browser's download, as { name, text }.
function captureDownloads(w) {
  const got = [];
  w.downloadBlob = (name, blob) => { got.push(blobText(w, blob).then((text) => ({ name, text }))); };
  return () => Promise.all(got);
}

const JOURNALED = {
  id: 41, uid: 'dl_send001', divenum: 12, date: '2026-03-04', site: 'Blue Corner', title: 'Mantas at last',
  notes: 'Three mantas at the cleaning station.', buddy: 'Ana', signoff: 'Kai Reef', certnum: 'PADI-99881',
  depth: 24, temp: 0, trip: '', location: 'Palau', _filename: 'dive-012-blue-corner.md', _pendingSync: true,
  videos: [{ file: 'GX0101.MP4', path: '/v/GX0101.MP4' }],
  marine: [{ scientificName: 'Mobula alfredi', commonName: 'Reef manta', abundance: 'O', aphiaId: 1026120, validated: true,
    clips: [{ video: 'GX0101.MP4', time: '0:42', note: 'barrel roll' }], video: 'GX0101.MP4', time: '0:42', note: 'x' }],
};

test('a dive shared for viewing carries the buddy and sightings, never the journal, instructor or footage', async () => {
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [JOURNALED] } });
  const w = page.window;
  const downloads = captureDownloads(w);
  assert.equal(await w.shareDive(41, 'view'), true);
  const [file] = await downloads();
  assert.equal(file.name, 'dive-012-blue-corner.md');
  const got = w.readDiveNote(file.text, file.name);
  assert.equal(got.shared_intent, 'view');
  assert.equal(got.buddy, 'Ana');
  assert.equal(got.site, 'Blue Corner');
  assert.equal(String(got.temp), '0', 'a set value of 0 travels');
  assert.equal(got.title, '');
  assert.equal(got.notes, '');
  assert.equal(got.signoff, '');
  assert.equal(got.certnum, '');
  assert.notEqual(got.uid, 'dl_send001', 'the sender\'s uid stays at home');
  assert.deepEqual(plain(got.videos), []);
  assert.deepEqual(plain(got.marine.map((s) => [s.scientificName, s.abundance, s.clips || []])), [['Mobula alfredi', 'O', []]]);
  for (const absent of ['Mantas at last', 'cleaning station', 'Kai Reef', 'PADI-99881', 'dl_send001', 'GX0101', '## Footage', 'barrel roll']) {
    assert.ok(!file.text.includes(absent), 'the note does not contain ' + absent);
  }
  // The record it was written from, field by field.
  const copy = plain(w._sharedCopy(w.dives[0], 'copy'));
  assert.deepEqual(Object.keys(copy).sort(), ['buddy', 'date', 'depth', 'divenum', 'location', 'marine', 'shared_intent', 'site', 'temp']);
  assert.deepEqual(copy.marine, [{ scientificName: 'Mobula alfredi', commonName: 'Reef manta', abundance: 'O', aphiaId: 1026120, validated: true }]);
  assert.equal(w.dives[0].title, 'Mantas at last', 'the dive itself is untouched');
  assert.deepEqual(page.errors, []);
  page.close();
});

// The sender's side writes the shared notes that the receiver imports.
async function sharedNoteText(intent, dive) {
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [dive] } });
  const text = page.window._sharedNote(page.window.dives[0], intent).text;
  page.close();
  return text;
}

test('a note shared to keep joins as the next dive with a fresh uid once confirmed; declined or for viewing adds nothing', async () => {
  const sent = { ...JOURNALED, divenum: 3 };
  const copyText = await sharedNoteText('copy', sent);
  const viewText = await sharedNoteText('view', sent);
  const log = [
    { id: 1, uid: 'dl_mine057', divenum: 57, date: '2026-01-02', site: 'Home Reef', marine: [], videos: [] },
    { id: 2, uid: 'dl_mine012', divenum: '12', date: '2025-11-02', site: 'Wall', marine: [], videos: [] },
    { id: 3, uid: 'dl_minexxx', divenum: 'night', date: '2025-11-03', site: 'Jetty', marine: [], videos: [] },
  ];
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': log } });
  const { window: w, document: doc } = page;

  // The summary of picked files waits for the answer and says what it did;
  // until then it claims nothing (no "nothing imported" warning).
  const status = doc.getElementById('import-status');
  const importing = w.importDivesFromFiles([{ name: 'from-ana.md', content: copyText }]);
  const message = await until(page, () => doc.querySelector('#confirm-overlay .dialog-message'), 'the confirm');
  assert.equal(message.textContent, 'Add \u201cBlue Corner \u00b7 2026-03-04\u201d to your dive log?');
  assert.equal(w.dives.length, 3);
  assert.equal(status.textContent, 'Waiting for your answer\u2026');
  assert.equal(status.className, 'import-status');
  doc.querySelector('#confirm-overlay .btn-primary').click();
  const result = await importing;
  assert.equal(result.shared, 1);
  assert.equal(status.textContent, '\u2713 1 shared dive added');
  assert.ok(status.classList.contains('is-ok'));
  const added = w.dives.find((d) => d.site === 'Blue Corner');
  assert.equal(added.divenum, 58);
  assert.match(added.uid, /^dl_[0-9a-z]{7}$/);
  assert.ok(!['dl_send001', 'dl_mine057', 'dl_mine012', 'dl_minexxx'].includes(added.uid));
  assert.equal(added.shared_intent, undefined);
  assert.equal(added._filename, undefined);
  assert.equal(added._pendingSync, true);
  assert.deepEqual(plain(w.dives.map((d) => String(d.divenum))), ['night', '12', '57', '58'], 'sorted by whole dive number');
  assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives')).length, 4);
  assert.ok(toasts(doc).includes('Added as dive #58.'));

  await until(page, () => !doc.getElementById('confirm-overlay'), 'the confirm to close');
  // Declined: the log stays as it was, and the summary says so without alarm.
  const declining = w.importDivesFromFiles([{ name: 'from-ana.md', content: copyText }]);
  (await until(page, () => doc.querySelector("#confirm-overlay .btn-ghost"), "the second confirm")).click();
  await declining;
  await until(page, () => !doc.getElementById('confirm-overlay'), 'the second confirm to close');
  assert.equal(w.dives.length, 4);
  assert.deepEqual([status.textContent, status.className], ['1 shared dive not added', 'import-status']);

  // For viewing: said, and never added.
  await w.importDivesFromFiles([{ name: 'look.md', content: viewText }]);
  assert.equal(w.dives.length, 4);
  assert.deepEqual([status.textContent, status.className], ['1 shared for viewing only', 'import-status']);
  assert.ok(toasts(doc).includes('\u201cBlue Corner \u00b7 2026-03-04\u201d was shared for viewing, so it hasn\u2019t been added to your log.'));
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a shared note lying in the dive folder is asked about once, not at every read of the folder; Import still asks', async () => {
  const copyText = await sharedNoteText('copy', { ...JOURNALED, divenum: 3 });
  const viewText = await sharedNoteText('view', { ...JOURNALED, divenum: 4, site: 'Wall' });
  const folder = { 'from-ana.md': copyText, 'look.md': viewText };
  const bridge = () => makeBridge({
    list_md_files: () => Object.entries(folder).map(([name, content]) => ({ name, content })),
    write_text_file: ({ path, content }) => { folder[path.split('/').pop()] = content; return null; },
    remove_file: () => null,
  });
  const storage = { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/dives', 'orvane-folder-name': 'dives' };
  const viewToast = '\u201cWall \u00b7 2026-03-04\u201d was shared for viewing, so it hasn\u2019t been added to your log.';

  let page = await loadPage({ bridge: bridge(), localStorage: storage });
  let w = page.window;
  let doc = page.document;
  await w._folderReadChain;
  // A second read while the question is still open asks nothing more.
  await w.syncFromFolder(false);
  await until(page, () => doc.querySelector('#confirm-overlay .btn-primary'), 'the question');
  assert.equal(doc.querySelectorAll('#confirm-overlay').length, 1);
  doc.querySelector('#confirm-overlay .btn-primary').click();
  await until(page, () => w.dives.some((d) => d.site === 'Blue Corner'), 'the dive added');
  await until(page, () => !doc.getElementById('confirm-overlay'), 'the question to close');
  assert.equal(toasts(doc).filter((t) => t === viewToast).length, 1);

  // Later reads, and the next start, pass over both notes.
  await w.syncFromFolder(false);
  await page.tick(50);
  assert.equal(doc.getElementById('confirm-overlay'), null);
  const stored = w.localStorage.getItem('orvane-shared-seen');
  page.close();
  page = await loadPage({ bridge: bridge(), localStorage: { ...storage, 'orvane-dives': JSON.parse(JSON.stringify(w.dives)), 'orvane-shared-seen': stored } });
  w = page.window;
  doc = page.document;
  await w._folderReadChain;
  await page.tick(50);
  assert.equal(doc.getElementById('confirm-overlay'), null);
  assert.equal(w.dives.filter((d) => d.site === 'Blue Corner').length, 1, 'never added twice');
  assert.ok(!toasts(doc).includes(viewToast));

  // A changed note is new again; and picking the same note with Import asks.
  folder['from-ana.md'] = copyText.replace('Blue Corner', 'Blue Corner North');
  await w.syncFromFolder(false);
  (await until(page, () => doc.querySelector('#confirm-overlay .btn-ghost'), 'the changed note\'s question')).click();
  await until(page, () => !doc.getElementById('confirm-overlay'), 'that question to close');
  await w.importDivesFromFiles([{ name: 'look.md', content: viewText }]);
  await until(page, () => toasts(doc).includes(viewToast), 'the Import\'s word on the viewing note');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('shared notes with hostile markup show only text; a shared note that is not a dive is left out and said so', async () => {
  const hostile = '<img src=x onerror=window.__owned=1>';
  const copyText = await sharedNoteText('copy', { id: 5, divenum: 1, date: '', site: hostile, marine: [] });
  const viewText = await sharedNoteText('view', { id: 6, divenum: 2, date: '2026-02-02', site: '<b>bold</b>', marine: [] });
  const recipe = '---\ntype: recipe\nshared_intent: copy\ntitle: "<script>window.__owned=1</script>"\n---\n\nSoup.\n';
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [] } });
  const { window: w, document: doc } = page;
  const running = w.importDivesFromFiles([
    { name: 'soup<i>.md', content: recipe },
    { name: 'view.md', content: viewText },
    { name: 'evil.md', content: copyText },
  ]);
  const message = await until(page, () => doc.querySelector('#confirm-overlay .dialog-message'), 'the confirm');
  assert.equal(message.textContent, 'Add \u201c' + hostile + '\u201d to your dive log?');
  assert.equal(doc.querySelector('#confirm-overlay img'), null);
  doc.querySelector('#confirm-overlay .btn-primary').click();
  await running;
  assert.deepEqual(plain(w.dives.map((d) => [d.divenum, d.site])), [[1, hostile]], 'an empty log starts at dive 1');
  const said = toasts(doc);
  assert.ok(said.includes('\u201csoup<i>.md\u201d isn\u2019t a dive note, so it was left out.'));
  assert.ok(said.includes('\u201c<b>bold</b> \u00b7 2026-02-02\u201d was shared for viewing, so it hasn\u2019t been added to your log.'));
  assert.equal(doc.querySelector('#toast-stack img, #toast-stack b, #toast-stack i'), null);
  // Drawn into the history as text too.
  assert.equal(doc.querySelector('#panel-history img[src="x"]'), null);
  assert.equal(w.__owned, undefined);
  assert.deepEqual(page.errors, []);
  page.close();
});

// A desktop-shell page in folder mode over in-memory folders: the dive
// folder at /dives and whatever else the test picks.
async function desktopPage({ log, files = {}, handlers = {} }) {
  const disk = new Map(Object.entries(files));
  const bridge = makeBridge({
    list_md_files: ({ folder }) => [...disk].filter(([p]) => p.startsWith(folder + '/') && p.endsWith('.md'))
      .map(([p, content]) => ({ name: p.slice(folder.length + 1), content })),
    read_text_file: ({ path }) => {
      if (!disk.has(path)) throw 'No such file or directory (os error 2)';
      return disk.get(path);
    },
    write_text_file: ({ path, content }) => { disk.set(path, content); return null; },
    remove_file: ({ path }) => { disk.delete(path); return null; },
    ...handlers,
  });
  const page = await loadPage({
    bridge,
    localStorage: { ...SEEN, 'orvane-dives': log, 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/dives', 'orvane-folder-name': 'dives' },
  });
  await page.window._folderReadChain;
  return { page, disk, bridge, w: page.window, doc: page.document };
}

function tenDives() {
  const log = [];
  for (let n = 1; n <= 10; n++) {
    const d = { id: 100 + n, uid: 'dl_log' + String(n).padStart(4, '0'), divenum: n, date: '2026-02-' + String(n).padStart(2, '0'),
      site: 'Site ' + n, marine: [], videos: [] };
    log.push(d);
  }
  // Two dives with footage and no uid: logged before any folder was chosen.
  delete log[3].uid;
  log[3].videos = [{ file: 'GX04.MP4', path: '/v/GX04.MP4' }];
  delete log[7].uid;
  log[7].marine = [{ scientificName: 'Chelonia mydas', commonName: 'Green turtle', clips: [{ video: 'GX08.MP4', time: '1:10' }] }];
  return log;
}

test('Export all of 10 dives writes 12 files, and the uids minted for the two footage dives reach their notes', async () => {
  let busy = null;
  const { page, disk, w, doc } = await desktopPage({
    log: tenDives(),
    handlers: {
      pick_folder: () => '/exports/Backup/',
      write_text_file: ({ path, content }) => {
        if (path.startsWith('/exports/') && !busy) {
          const b = doc.getElementById('export-all-btn');
          busy = [b.disabled, b.textContent];
        }
        disk.set(path, content);
        return null;
      },
    },
  });
  // The dive folder starts empty: the start-up read found nothing, and the
  // log's dives are written into it as they are.
  for (const d of w.dives) await w.writeToFolder(d);
  const button = doc.getElementById('export-all-btn');
  const text = await w.exportAllDives(button);
  assert.deepEqual(busy, [true, 'Exporting\u2026'], 'busy while writing');
  assert.equal(text, '\u2713 12 file(s) written to Backup');
  assert.equal(doc.getElementById('export-status').textContent, text);
  assert.equal(button.disabled, false);
  assert.equal(button.textContent, 'Export all');

  const exported = [...disk.keys()].filter((p) => p.startsWith('/exports/Backup/')).sort();
  assert.equal(exported.length, 12);
  assert.ok(exported.includes('/exports/Backup/dive-004-site-4.footage.json'));
  assert.ok(exported.includes('/exports/Backup/dive-008-site-8.footage.json'));

  const minted = [w.dives[3], w.dives[7]].map((d) => d.uid);
  for (const [i, uid] of minted.entries()) {
    assert.match(uid, /^dl_[0-9a-z]{7}$/);
    const name = ['dive-004-site-4', 'dive-008-site-8'][i];
    assert.equal(JSON.parse(disk.get(`/exports/Backup/${name}.footage.json`)).diveUid, uid);
    assert.equal(w.readDiveNote(disk.get(`/exports/Backup/${name}.md`), name + '.md').uid, uid);
    // Written back where the log lives: the folder's note and sidecar agree with the log.
    assert.equal(w.readDiveNote(disk.get(`/dives/${name}.md`), name + '.md').uid, uid);
    assert.equal(JSON.parse(disk.get(`/dives/${name}.footage.json`)).diveUid, uid);
  }
  const cached = JSON.parse(w.localStorage.getItem('orvane-dives'));
  assert.deepEqual([cached[3].uid, cached[7].uid], minted);
  assert.equal(w.dives.filter((d) => d._pendingSync).length, 0, 'nothing left pending');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('export names stay one safe segment inside the chosen folder, collisions get a number, failures are counted', async () => {
  const log = [
    { id: 1, uid: 'dl_name001', divenum: 1, site: 'A', _filename: '../../escape.md', marine: [], videos: [] },
    { id: 2, uid: 'dl_name002', divenum: 2, site: 'B', _filename: 'trip/sub\\dive.md', marine: [], videos: [] },
    { id: 3, uid: 'dl_name003', divenum: 3, site: 'C', _filename: '..', marine: [], videos: [] },
    // Never written to a folder: both take the same canonical name.
    { id: 4, uid: 'dl_name004', divenum: 5, site: 'Twin', marine: [], videos: [] },
    { id: 5, uid: 'dl_name005', divenum: 5, site: 'Twin', marine: [], videos: [{ file: 'b.mp4' }] },
    { id: 6, uid: 'dl_name006', divenum: 6, site: 'Locked', _filename: 'locked.md', marine: [], videos: [] },
  ];
  const { page, disk, w } = await desktopPage({
    log,
    handlers: {
      pick_folder: () => '/out',
      write_text_file: ({ path, content }) => {
        if (path.endsWith('/locked.md')) throw 'Permission denied (os error 13)';
        disk.set(path, content);
        return null;
      },
    },
  });
  w.syncMode = 'none';
  const text = await w.exportAllDives(null);
  assert.equal(text, '\u2713 6 file(s) written to out, 1 failed');
  const written = [...disk.keys()].filter((p) => !p.startsWith('/dives/')).sort();
  assert.deepEqual(written, [
    '/out/dive-005-twin (2).footage.json', '/out/dive-005-twin (2).md', '/out/dive-005-twin.md',
    '/out/escape.md', '/out/file', '/out/trip_sub_dive.md',
  ]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('sharing in the desktop shell saves the note and its profile beside it, asking before replacing a file', async () => {
  const profile = { diveUid: 'dl_prof001', source: 'uddf', waypoints: [{ t: 0, d: 0 }, { t: 60, d: 12.5 }], events: [] };
  const cases = [
    // typed in the save dialog, a file already at the profile's path, the answer, what is on disk after
    { typed: '/share/Blue Corner', existing: null, answer: null, profileAt: '/share/Blue Corner.profile.json' },
    { typed: '/share/dive.markdown', existing: null, answer: null, profileAt: '/share/dive.profile.json' },
    { typed: '/sh.are/Blue Corner', existing: 'KEEP ME', answer: 'cancel', profileAt: null },
    { typed: '/share/x.md', existing: 'old', answer: 'replace', profileAt: '/share/x.profile.json' },
  ];
  for (const c of cases) {
    const profilePath = c.profileAt || '/sh.are/Blue Corner.profile.json';
    const { page, disk, w, doc, bridge } = await desktopPage({
      log: [{ id: 7, uid: 'dl_prof001', divenum: 7, date: '2026-03-04', site: 'Blue Corner', notes: 'journal',
        _filename: 'dive-007-blue-corner.md', marine: [], videos: [] }],
      files: c.existing ? { [profilePath]: c.existing } : {},
      handlers: { save_file_dialog: () => c.typed },
    });
    w._profiles.set('dl_prof001', profile);
    const running = w.shareDive(7, 'copy');
    if (c.answer) {
      const msg = await until(page, () => doc.querySelector('#confirm-overlay .dialog-message'), 'the replace question');
      assert.equal(msg.textContent, '\u201c' + profilePath.split('/').pop() + '\u201d is already there. Replace it with this dive\u2019s profile?');
      doc.querySelector(c.answer === 'replace' ? '#confirm-overlay .btn-danger' : '#confirm-overlay .btn-ghost').click();
    }
    assert.equal(await running, true);
    assert.deepEqual(plain(bridge.calls.find((x) => x.name === 'save_file_dialog').args),
      { title: 'Share dive', defaultName: 'dive-007-blue-corner.md' });
    const note = w.readDiveNote(disk.get(c.typed), 'x.md');
    assert.equal(note.shared_intent, 'copy', c.typed);
    assert.equal(note.notes, '');
    if (c.profileAt) {
      const text = disk.get(c.profileAt);
      assert.equal(text, JSON.stringify({ source: 'uddf', waypoints: profile.waypoints, events: [] }, null, 2), 'without the sender\'s uid');
      assert.ok(toasts(doc).includes('Dive saved \u2014 send it however you like.'));
    } else {
      assert.equal(disk.get(profilePath), 'KEEP ME', 'the file already there is kept');
      assert.ok(toasts(doc).some((t) => /profile file already there was kept/.test(t)));
    }
    assert.deepEqual(page.errors, []);
    page.close();
  }
});

test('a share whose save fails says why; a cancelled save dialog writes nothing', async () => {
  const log = [{ id: 8, uid: 'dl_fail001', divenum: 8, site: 'Reef', marine: [], videos: [] }];
  let answer = null;
  const { page, bridge, w, doc } = await desktopPage({
    log,
    handlers: {
      save_file_dialog: () => answer,
      write_text_file: () => { throw 'No space left on device (os error 28)'; },
    },
  });
  assert.equal(await w.shareDive(8, 'view'), false);
  assert.equal(bridge.calls.filter((x) => x.name === 'write_text_file').length, 0);
  answer = '/share/reef.md';
  assert.equal(await w.shareDive(8, 'view'), false);
  assert.ok(toasts(doc).includes('Could not save the file: No space left on device (os error 28)'));
  page.close();
});

test('the share menu offers the three choices with their details and runs the pick inside its click', async () => {
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [JOURNALED] } });
  const { window: w, document: doc } = page;
  const downloads = captureDownloads(w);
  w.shareDiveMenu(41);
  const overlay = doc.getElementById('confirm-overlay');
  assert.ok(overlay.classList.contains('share-menu'));
  assert.equal(overlay.querySelector('.dialog-message').textContent, 'Share this dive');
  assert.equal(overlay.querySelector('.share-menu-dive').textContent, '#12 \u00b7 Blue Corner \u00b7 4 Mar 2026');
  const choices = [...overlay.querySelectorAll('.choice-btn')].map((b) => [b.querySelector('.choice-label').textContent, b.querySelector('.choice-detail').textContent]);
  assert.deepEqual(choices, [
    ['For viewing', 'They can look at it, but Velmora won\u2019t add it to their log.'],
    ['Theirs to keep', 'Velmora offers to add it to their own log, renumbered so it fits.'],
    ['A full copy for me', 'Includes your journal. For your own records \u2014 not for sending.'],
  ]);
  overlay.querySelectorAll('.choice-btn')[2].click();
  const [file] = await downloads();
  assert.equal(file.name, 'dive-012-blue-corner.md', 'the full copy goes out during the click, under its own name');
  assert.ok(file.text.includes('Three mantas at the cleaning station.'), 'with the journal');
  assert.ok(file.text.includes('PADI-99881'));
  await until(page, () => !doc.getElementById('confirm-overlay'), 'the menu to close');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('in a browser a dive with a profile goes out as one zip, or as two files when the zip library cannot load', async () => {
  const dive = { id: 9, uid: 'dl_zipme01', divenum: 9, date: '2026-03-04', site: 'Blue Corner', marine: [], videos: [] };
  for (const libraryLoads of [true, false]) {
    const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [dive] } });
    const w = page.window;
    w._profiles.set('dl_zipme01', { diveUid: 'dl_zipme01', waypoints: [{ t: 0, d: 0 }, { t: 60, d: 9 }], events: [] });
    if (!libraryLoads) w.ZIP_LIB_SRC = 'vendor/fflate/missing.js';
    const downloads = captureDownloads(w);
    assert.equal(await w.shareDive(9, 'view'), true);
    const files = await downloads();
    if (libraryLoads) {
      assert.deepEqual(files.map((f) => f.name), ['dive-009-blue-corner.zip']);
      assert.ok(files[0].text.includes('dive-009-blue-corner.md') && files[0].text.includes('dive-009-blue-corner.profile.json'));
    } else {
      assert.deepEqual(files.map((f) => f.name), ['dive-009-blue-corner.md', 'dive-009-blue-corner.profile.json']);
      assert.deepEqual(JSON.parse(files[1].text), { waypoints: [{ t: 0, d: 0 }, { t: 60, d: 9 }], events: [] });
    }
    assert.match(files[0].text, /shared_intent: "view"/);
    // jsdom reports the missing script itself; nothing else may go wrong.
    assert.deepEqual(page.errors.filter((e) => e.type !== 'resource loading'), []);
    page.close();
  }
});

test('Export all in a browser with a folder picker writes into the picked folder; a cancelled picker writes nothing', async () => {
  const written = {};
  let answer = 'pick';
  const folder = {
    name: 'Backup',
    async getFileHandle(name, opts) {
      assert.equal(opts.create, true);
      return { createWritable: async () => ({ write: async (text) => { written[name] = text; }, close: async () => {}, abort: async () => {} }) };
    },
  };
  const page = await loadPage({
    localStorage: { ...SEEN, 'orvane-dives': [
      { id: 1, uid: 'dl_brow001', divenum: 1, site: 'Reef', marine: [], videos: [] },
      { id: 2, uid: 'dl_brow002', divenum: 2, site: 'Wall', marine: [], videos: [{ file: 'a.mp4' }] },
    ] },
    beforeScripts(w) {
      w.showDirectoryPicker = async (opts) => {
        assert.equal(opts.mode, 'readwrite');
        if (answer === 'cancel') throw new w.DOMException('The user aborted a request.', 'AbortError');
        return folder;
      };
    },
  });
  const w = page.window;
  answer = 'cancel';
  assert.equal(await w.exportAllDives(null), null);
  assert.deepEqual(Object.keys(written), []);
  answer = 'pick';
  assert.equal(await w.exportAllDives(null), '\u2713 3 file(s) written');
  assert.deepEqual(Object.keys(written).sort(), ['dive-001-reef.md', 'dive-002-wall.footage.json', 'dive-002-wall.md']);
  assert.equal(JSON.parse(written['dive-002-wall.footage.json']).diveUid, 'dl_brow002');
  assert.deepEqual(page.errors, []);
  page.close();
});
