import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const KEY = 'orvane-ac-cache';
const plain = (x) => JSON.parse(JSON.stringify(x));
const stored = (page) => JSON.parse(page.window.localStorage.getItem(KEY));

test('values are remembered most recent first, once each, at most twenty', async () => {
  const page = await loadPage();
  const w = page.window;
  w.acSave('buddy', 'Sam');
  w.acSave('buddy', 'Ana');
  w.acSave('buddy', 'sam ');
  w.acSave('buddy', '   ');
  w.acSave('buddy', null);
  assert.deepEqual(stored(page).buddy, ['sam', 'Ana']);

  for (let i = 1; i <= 21; i++) w.acSave('suit', 'suit ' + i);
  const suits = stored(page).suit;
  assert.equal(suits.length, 20);
  assert.equal(suits[0], 'suit 21');
  assert.ok(!suits.includes('suit 1'), 'the oldest is pushed out');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('matches: first eight on an empty query, else contains-ignoring-case in list order', async () => {
  const trips = ['Zanzibar', 'Bali 2024', 'Malta', 'Red Sea', 'Palau', 'Raja Ampat', 'Azores', 'Sardinia', 'Cuba', 'Banda', 'Fiji'];
  const page = await loadPage({ localStorage: { [KEY]: { trip: trips } } });
  const w = page.window;
  assert.deepEqual(plain(w.acGetMatches('trip', '')), trips.slice(0, 8));
  const withA = trips.filter((t) => t.toLowerCase().includes('a'));
  assert.ok(withA.length > 8);
  assert.deepEqual(plain(w.acGetMatches('trip', 'A')), withA.slice(0, 8));
  assert.deepEqual(plain(w.acGetMatches('trip', 'SEA')), ['Red Sea']);
  assert.deepEqual(plain(w.acGetMatches('trip', 'zz')), []);
  assert.deepEqual(plain(w.acGetMatches('nothing-here', '')), []);
  page.close();
});

test('dive fields feed their keys; bootstrap leaves later dives first', async () => {
  const page = await loadPage();
  const w = page.window;
  w.acSaveDiveFields({ suit: '5mm', weight: 0, tanksize: 12, liveaboard: 'MV Sea', buddy: '', signoff: 'Ana Ruiz', region: 'Sinai', trip: null });
  assert.deepEqual(stored(page), {
    suit: ['5mm'], weight: ['0'], tanksize: ['12'], liveaboard: ['MV Sea'], instructor: ['Ana Ruiz'], region: ['Sinai'],
  });
  page.set('dives', [{ buddy: 'Newest', weight: 6 }, { buddy: 'Older', weight: 8 }, { buddy: 'newest' }]);
  w.acBootstrap();
  assert.deepEqual(stored(page).buddy, ['newest', 'Older']);
  assert.deepEqual(stored(page).weight, ['8', '6', '0']);
  page.close();
});

test('bootstrapping a log gives the lists that remembering its dives one by one gives', async () => {
  // A stored cache with a value the log repeats in another case, two spellings
  // of one value, and a field the log never fills.
  const cache = { buddy: ['SAM', 'Old friend', 'old friend'], suit: ['7mm'], trip: ['Red Sea 2019'] };
  const log = [];
  for (let i = 0; i < 60; i++) {
    log.push({
      buddy: ['Sam', 'ana', 'Ana', 'sam ', '  ', '', null][i % 7],
      suit: i % 5 ? '5mm' : '3MM',
      weight: i % 3 ? i % 9 : 0,
      tanksize: i < 30 ? 12 : '',
      region: 'Region ' + (i % 25), // more than twenty distinct values
      signoff: i === 59 ? ' Ana Ruiz ' : undefined,
    });
    if (i % 17 === 0) log.push(null, 'not a dive');
  }
  const one = await loadPage({ localStorage: { [KEY]: cache } });
  const each = await loadPage({ localStorage: { [KEY]: cache } });
  one.set('dives', log);
  one.window.acBootstrap();
  for (const d of log) if (d && typeof d === 'object') each.window.acSaveDiveFields(d);
  assert.deepEqual(stored(one), stored(each));
  assert.deepEqual(stored(one).buddy, ['sam', 'Ana', 'Old friend', 'old friend']);
  assert.equal(stored(one).region.length, 20);
  assert.deepEqual(stored(one).trip, ['Red Sea 2019']);
  one.close();
  each.close();
});

test('the cache survives a reload and a damaged cache loads empty', async () => {
  const first = await loadPage();
  first.window.acSave('region', 'Komodo');
  const saved = first.window.localStorage.getItem(KEY);
  first.close();
  const second = await loadPage({ localStorage: { [KEY]: saved } });
  assert.deepEqual(plain(second.window.acGetMatches('region', 'kom')), ['Komodo']);
  second.close();

  for (const bad of ['{not json', '[1,2]', '"text"', JSON.stringify({ buddy: 'Sam', suit: [3, '', '7mm'] })]) {
    const page = await loadPage({ localStorage: { [KEY]: bad } });
    assert.deepEqual(page.errors, [], bad);
    assert.deepEqual(plain(page.window.acGetMatches('buddy', '')), [], bad);
    page.window.acSave('buddy', 'Sam');
    assert.deepEqual(stored(page).buddy, ['Sam'], bad);
    if (bad.includes('7mm')) assert.deepEqual(plain(page.window.acGetMatches('suit', '')), ['7mm']);
    page.close();
  }
});

async function formPage(values) {
  const page = await loadPage({ localStorage: { [KEY]: { buddy: values } } });
  const { document: doc, window: w } = page;
  doc.body.insertAdjacentHTML('beforeend', '<input id="f-buddy"><div id="ac-f-buddy" hidden></div>');
  const input = doc.getElementById('f-buddy');
  input.addEventListener('input', () => w.acInput(input, 'buddy'));
  input.addEventListener('keydown', (ev) => w.acKey(ev, 'f-buddy'));
  const dd = doc.getElementById('ac-f-buddy');
  const type = (text) => {
    input.value = text;
    input.dispatchEvent(new w.Event('input', { bubbles: true }));
  };
  const key = (k) => {
    const ev = new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    input.dispatchEvent(ev);
    return ev;
  };
  const options = () => [...dd.querySelectorAll('.ac-option')].map((o) => o.textContent);
  const focused = () => [...dd.querySelectorAll('.ac-option')].findIndex((o) => o.classList.contains('ac-focused'));
  return { page, w, doc, input, dd, type, key, options, focused };
}

test('the drop-down lists matches as text and follows the keyboard', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const f = await formPage(['Sam', 'Samira', hostile, 'Alex']);
  assert.equal(f.dd.hidden, true, 'nothing shows before the first keystroke');

  f.type('zz');
  assert.equal(f.dd.hidden, true, 'no matches, no list');
  f.type('x');
  assert.equal(f.dd.hidden, false);
  assert.deepEqual(f.options(), [hostile, 'Alex']);
  assert.equal(f.dd.querySelector('img'), null);
  assert.equal(f.w.__pwned, undefined);

  f.type('sam');
  assert.deepEqual(f.options(), ['Sam', 'Samira']);
  assert.equal(f.focused(), -1);
  f.key('ArrowUp');
  assert.equal(f.focused(), 0, 'Up with nothing focused focuses the first option');
  f.key('ArrowDown');
  f.key('ArrowDown');
  assert.equal(f.focused(), 1, 'Down stops at the last option');
  f.key('ArrowUp');
  f.key('ArrowUp');
  assert.equal(f.focused(), 0, 'Up stops at the first option');
  f.key('ArrowDown');
  let changed = 0;
  f.input.addEventListener('change', () => changed++);
  assert.equal(f.key('Enter').defaultPrevented, true);
  assert.equal(f.input.value, 'Samira');
  assert.equal(f.dd.hidden, true);
  assert.equal(changed, 1);

  f.type('a');
  assert.equal(f.key('Enter').defaultPrevented, false, 'Enter without a focused option is left to the form');
  f.key('Escape');
  assert.equal(f.dd.hidden, true);
  f.key('ArrowDown');
  assert.equal(f.focused(), -1, 'keys do nothing while the list is hidden');

  f.type('a');
  f.key('ArrowDown');
  f.type('al');
  assert.equal(f.focused(), -1, 'typing resets the keyboard focus');
  assert.deepEqual(f.page.errors, []);
  f.page.close();
});

test('mouse-down chooses before blur, and blur hides after a short delay', async () => {
  const f = await formPage(['Sam', 'Alex']);
  f.type('e');
  const alex = f.dd.querySelector('.ac-option');
  const down = new f.w.MouseEvent('mousedown', { bubbles: true, cancelable: true });
  alex.dispatchEvent(down);
  assert.equal(down.defaultPrevented, true, 'the input keeps focus');
  assert.equal(f.input.value, 'Alex');
  assert.equal(f.dd.hidden, true);

  f.type('s');
  f.w.acBlur('f-buddy');
  await f.page.tick(50);
  assert.equal(f.dd.hidden, false, 'still open right after blur');
  await f.page.tick(200);
  assert.equal(f.dd.hidden, true);
  f.page.close();
});
