// Sharing and Export all in the real velmora window under Xvfb: the save
// dialog and folder picker answered by --scripted-dialogs, the shell's own
// folder scope admitting the chosen places, real files on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';

function setup(t) {
  const root = tempDir(t);
  const dialogs = path.join(root, 'dialogs.json');
  return {
    root,
    dialogs,
    script: (...answers) => fs.writeFileSync(dialogs, JSON.stringify(answers)),
    asked: () => (fs.existsSync(dialogs + '.log') ? fs.readFileSync(dialogs + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []),
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs],
  };
}

const PROFILE = { diveUid: 'dl_share01', source: 'uddf', startedAt: '2026-03-04T09:12:00',
  waypoints: [{ t: 0, d: 0 }, { t: 600, d: 18.4, temp: 27 }, { t: 2400, d: 0 }], events: [] };

const toastTexts = () => [...document.querySelectorAll('.toast-text')].map((t) => t.textContent);

// Opens the dive's file and picks a choice of its share menu, as a diver would.
function pickShareChoice(shell, id, label) {
  return shell.eval(async (diveId, choice) => {
    openDiveFile(diveId);
    const more = [...document.querySelectorAll('.df-more-btn')].find((b) => b.offsetParent);
    more.click();
    [...document.querySelectorAll('.df-more-item')].find((b) => b.offsetParent && b.textContent === 'Share or save\u2026').click();
    const btn = [...document.querySelectorAll('.share-menu .choice-btn')].find((b) => b.querySelector('.choice-label').textContent === choice);
    btn.click();
    return true;
  }, id, label);
}

test('a dive with a profile shared under the name "Blue Corner" lands as that note and Blue Corner.profile.json', { skip }, async (t) => {
  const s = setup(t);
  const diveDir = path.join(s.root, 'Dives');
  const outbox = path.join(s.root, 'To send');
  fs.mkdirSync(diveDir);
  fs.mkdirSync(outbox);
  fs.writeFileSync(path.join(diveDir, 'dive-014-blue-corner.md'), ['---', 'type: dive', 'uid: dl_share01', 'title: "Mantas at last"',
    'dive_number: 14', 'date: 2026-03-04', 'site: "Blue Corner"', 'buddy: "Ana"', 'instructor: "Kai Reef"', '---', '',
    '# Mantas at last', '', '## Notes', '', 'Three mantas at the cleaning station.', ''].join('\n'));
  fs.writeFileSync(path.join(diveDir, 'dive-014-blue-corner.profile.json'), JSON.stringify(PROFILE, null, 2));
  const typed = path.join(outbox, 'Blue Corner');
  s.script({ path: diveDir }, { path: typed }, { path: typed });

  const shell = await startShell(t, { args: s.args });
  assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
  await shell.waitFor(() => dives.length === 1 && _profiles.has('dl_share01'));
  const id = await shell.eval(() => dives[0].id);

  await pickShareChoice(shell, id, 'Theirs to keep');
  await shell.waitFor(() => [...document.querySelectorAll('.toast-text')].some((x) => x.textContent === 'Dive saved \u2014 send it however you like.'));
  const asked = s.asked();
  assert.deepEqual([asked[1].kind, asked[1].title, asked[1].defaultName], ['save_file', 'Share dive', 'dive-014-blue-corner.md']);
  const note = fs.readFileSync(typed, 'utf8');
  assert.match(note, /^shared_intent: "copy"$/m);
  assert.match(note, /^buddy: "Ana"$/m);
  for (const absent of ['Mantas at last', 'cleaning station', 'Kai Reef', 'dl_share01']) assert.ok(!note.includes(absent), absent);
  const { diveUid, ...travels } = PROFILE;
  const profilePath = path.join(outbox, 'Blue Corner.profile.json');
  assert.equal(fs.readFileSync(profilePath, 'utf8'), JSON.stringify(travels, null, 2));
  assert.equal(diveUid, 'dl_share01');

  // The same name again: the note's own dialog has asked about the note; the
  // profile beside it is asked about in the page, and kept when declined.
  fs.writeFileSync(profilePath, 'the profile someone else sent');
  await shell.waitFor(() => !document.getElementById('confirm-overlay'));
  await pickShareChoice(shell, id, 'For viewing');
  await shell.waitFor(() => /already there/.test(document.querySelector('#confirm-overlay .dialog-message')?.textContent || ''));
  assert.equal(await shell.eval(() => document.querySelector('#confirm-overlay .dialog-message').textContent),
    '\u201cBlue Corner.profile.json\u201d is already there. Replace it with this dive\u2019s profile?');
  await shell.eval(() => { document.querySelector('#confirm-overlay .btn-ghost').click(); return true; });
  await shell.waitFor(() => [...document.querySelectorAll('.toast-text')].some((x) => /profile file already there was kept/.test(x.textContent)));
  assert.equal(fs.readFileSync(profilePath, 'utf8'), 'the profile someone else sent');
  assert.match(fs.readFileSync(typed, 'utf8'), /^shared_intent: "view"$/m);
  assert.deepEqual(fs.readdirSync(outbox).sort(), ['Blue Corner', 'Blue Corner.profile.json']);
  assert.deepEqual(await shell.eval(toastTexts).then((x) => x.filter((m) => /^Could not/.test(m))), []);
});

test('Export all writes every note and footage sidecar into the picked folder and says how many', { skip }, async (t) => {
  const s = setup(t);
  const backup = path.join(s.root, 'Backup');
  fs.mkdirSync(backup);
  s.script({ path: backup });
  const shell = await startShell(t, { args: s.args });
  await shell.eval(() => {
    dismissWelcome();
    for (let n = 1; n <= 10; n++) {
      dives.push({ id: 500 + n, uid: 'dl_exp' + String(n).padStart(4, '0'), divenum: n, date: '2026-02-' + String(n).padStart(2, '0'),
        site: 'Site ' + n, marine: [], videos: [] });
    }
    // Two dives with footage and no uid yet.
    delete dives[1].uid;
    dives[1].videos = [{ file: 'GX02.MP4', path: '/clips/GX02.MP4' }];
    delete dives[5].uid;
    dives[5].marine = [{ scientificName: 'Chelonia mydas', commonName: 'Green turtle', clips: [{ video: 'GX06.MP4', time: '0:30' }] }];
    _persistDives();
    show('obsidian');
    return true;
  });
  await shell.eval(() => { document.getElementById('export-all-btn').click(); return true; });
  await shell.waitFor(() => document.getElementById('export-status').textContent !== '');
  assert.equal(await shell.eval(() => document.getElementById('export-status').textContent), '\u2713 12 file(s) written to Backup');
  assert.deepEqual(s.asked().map((a) => [a.kind, a.title]), [['pick_folder', 'Export dives to folder']]);

  const files = fs.readdirSync(backup).sort();
  assert.equal(files.length, 12);
  const uids = await shell.eval(() => JSON.parse(localStorage.getItem('orvane-dives')).map((d) => d.uid));
  for (const [i, name] of [[1, 'dive-002-site-2'], [5, 'dive-006-site-6']]) {
    assert.match(uids[i], /^dl_[0-9a-z]{7}$/, 'minted and kept in the log');
    assert.equal(JSON.parse(fs.readFileSync(path.join(backup, name + '.footage.json'), 'utf8')).diveUid, uids[i]);
    assert.match(fs.readFileSync(path.join(backup, name + '.md'), 'utf8'), new RegExp('^uid: ' + uids[i] + '$', 'm'));
  }
  assert.equal(await shell.eval(() => document.getElementById('export-all-btn').textContent), 'Export all');
});
