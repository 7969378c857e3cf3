// The shipped species table: well formed, and exactly what the build script
// makes from the source CSV.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { ROOT } from './harness.mjs';

const SCRIPT = path.join(ROOT, 'tools', 'build_species_db.py');
const CSV = path.join(ROOT, 'tools', 'species', 'species-table.csv');
const DB_JS = path.join(ROOT, 'web', 'data', 'species-db.js');

const GROUPS = ['Mammal', 'Shark', 'Ray', 'Fish', 'Eel', 'Reptile', 'Cephalopod', 'Crustacean',
  'Jellyfish', 'Echinoderm', 'Mollusc', 'Coral', 'Sponge', 'Worm', 'Tunicate'];
const STATUSES = ['', 'CR', 'EN', 'VU', 'NT', 'LC', 'DD', 'LR/nt', 'NA'];
const REGIONS = ['ip', 'sea', 'rs', 'med', 'na', 'car', 'ep', 'au'];

function loadTable() {
  const ctx = {};
  vm.runInNewContext(readFileSync(DB_JS, 'utf8'), ctx);
  return ctx.SPECIES_DB;
}

function build(args) {
  return spawnSync('python3', [SCRIPT, ...args], { encoding: 'utf8' });
}

test('every row has the seven fields in their allowed forms', () => {
  const db = loadTable();
  assert.ok(db.length > 1000, `only ${db.length} rows`);
  for (const row of db) {
    const where = JSON.stringify(row);
    assert.equal(row.length, 7, where);
    const [common, sci, aphia, group, photo, iucn, regions] = row;
    assert.ok(typeof common === 'string' && common.trim() === common && common, where);
    assert.ok(typeof sci === 'string' && sci.trim() === sci && sci, where);
    assert.ok(Number.isInteger(aphia) && aphia > 0, where);
    assert.ok(GROUPS.includes(group), where);
    assert.ok(photo === '' || /^https:\/\/\S+\/photos\/\d+\/square\.(jpg|jpeg|JPG|png)$/.test(photo), where);
    assert.ok(STATUSES.includes(iucn), where);
    if (regions !== '') {
      const idx = regions.split('|').map((t) => REGIONS.indexOf(t));
      assert.ok(idx.every((i) => i >= 0), where);
      assert.deepEqual(idx, [...new Set(idx)].sort((a, b) => a - b), `${where}: tags out of order`);
    }
  }
  assert.deepEqual([...new Set(db.map((r) => r[3]))].sort(), [...GROUPS].sort(), 'every group has rows');
});

test('rows the note readers and searches rely on are present as listed', () => {
  const db = loadTable();
  const rows = [
    ['Grey reef shark', 'Carcharhinus amblyrhynchos', 217337, 'Shark', 'EN', 'ip|sea|rs|au'],
    ['Manta ray', 'Mobula birostris', 1026118, 'Ray', 'EN', 'ip|sea|med|car|ep|au'],
    ['Clownfish', 'Amphiprion ocellaris', 278400, 'Fish', 'LC', 'ip|sea|au'],
    ['Octopus', 'Octopus vulgaris', 140605, 'Cephalopod', 'LC', 'sea|med|na|car'],
    ['Mantis shrimp', 'Odontodactylus scyllarus', 220297, 'Crustacean', '', 'ip|sea|au'],
    ['Giant clam', 'Tridacna gigas', 207670, 'Mollusc', 'CR', 'ip|sea|au'],
    ['Edible sea urchin', 'Echinus esculentus', 124287, 'Echinoderm', 'LR/nt', 'na'],
    ['Fewspine Lionfish', 'Neochirus brachyptera', 1871495, 'Fish', '', ''],
  ];
  for (const [common, sci, aphia, group, iucn, regions] of rows) {
    const row = db.find((r) => r[0] === common);
    assert.ok(row, common);
    assert.deepEqual([row[1], row[2], row[3], row[5], row[6]], [sci, aphia, group, iucn, regions], common);
  }
  const undulatus = Array.from(db.filter((r) => r[1] === 'Cheilinus undulatus'), (r) => r[0]);
  assert.deepEqual(undulatus, ['Humphead wrasse', 'Napoleon wrasse']);
});

test('regenerating from the CSV gives the committed file, byte for byte', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmora-species-'));
  try {
    const out = path.join(dir, 'species-db.js');
    const r = build(['--out', out]);
    assert.equal(r.status, 0, r.stderr);
    assert.ok(readFileSync(out).equals(readFileSync(DB_JS)), 'web/data/species-db.js is stale');
    assert.equal(build(['--check']).status, 0);
    // --check notices a stale file and leaves it alone.
    writeFileSync(out, 'var SPECIES_DB = [];\n');
    const stale = build(['--check', '--out', out]);
    assert.equal(stale.status, 1);
    assert.match(stale.stderr, /out of date/);
    assert.equal(readFileSync(out, 'utf8'), 'var SPECIES_DB = [];\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a malformed source row stops the build and names the row', () => {
  const lines = readFileSync(CSV, 'utf8').split('\n');
  const header = lines[0];
  const good = 'Test fish,Testus fishus,123456,Fish,,LC,ip|sea,x,x,x,x';
  const cases = [
    ['unknown group', 'Test fish,Testus fishus,123456,Fishes,,LC,ip|sea,x,x,x,x', /unknown group/],
    ['regions out of order', 'Test fish,Testus fishus,123456,Fish,,LC,sea|ip,x,x,x,x', /out of order/],
    ['unknown region', 'Test fish,Testus fishus,123456,Fish,,LC,ip|pac,x,x,x,x', /unknown region/],
    ['AphiaID not an integer', 'Test fish,Testus fishus,12.5,Fish,,LC,ip,x,x,x,x', /AphiaID/],
    ['unknown status', 'Test fish,Testus fishus,123456,Fish,,Endangered,ip,x,x,x,x', /IUCN/],
    ['photo not square', 'Test fish,Testus fishus,123456,Fish,https://example.org/photos/1/large.jpg,LC,ip,x,x,x,x', /square/],
    ['missing fields', 'Test fish,Testus fishus,123456', /fields|names/],
  ];
  const dir = mkdtempSync(path.join(tmpdir(), 'velmora-species-'));
  try {
    const ok = path.join(dir, 'ok.csv');
    writeFileSync(ok, [header, good, ''].join('\n'));
    const r = build(['--csv', ok, '--out', path.join(dir, 'ok.js')]);
    assert.equal(r.status, 0, r.stderr);
    assert.match(readFileSync(path.join(dir, 'ok.js'), 'utf8'), /\["Test fish","Testus fishus",123456,"Fish","","LC","ip\|sea"\]/);
    for (const [name, line, message] of cases) {
      const csv = path.join(dir, 'bad.csv');
      const out = path.join(dir, 'bad.js');
      writeFileSync(csv, [header, good, line, ''].join('\n'));
      const res = build(['--csv', csv, '--out', out]);
      assert.equal(res.status, 1, name);
      assert.match(res.stderr, /row 3/, name);
      assert.match(res.stderr, message, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
