// Autocomplete for the free-text fields that repeat from dive to dive. The
// diver's own earlier values are remembered per field, most recent first,
// and offered in a drop-down under the input (element "ac-" + input id).
// The drop-down is shown and hidden with its `hidden` property; the class
// `open` mirrors it for styling.

'use strict';

const AC_STORAGE_KEY = 'orvane-ac-cache';
const AC_MAX_VALUES = 20;
const AC_MAX_MATCHES = 8;
const AC_BLUR_MS = 150;

// Cache key ← Dive record field.
const AC_FIELDS = [
  ['suit', 'suit'],
  ['weight', 'weight'],
  ['tanksize', 'tanksize'],
  ['liveaboard', 'liveaboard'],
  ['buddy', 'buddy'],
  ['instructor', 'signoff'],
  ['region', 'region'],
  ['trip', 'trip'],
];

// A damaged or hand-edited cache must not stop the page from loading: keep
// only lists of non-empty text.
function _acLoad() {
  const out = {};
  let raw = null;
  try {
    raw = JSON.parse(localStorage.getItem(AC_STORAGE_KEY) || '{}');
  } catch (e) {
    raw = null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const key of Object.keys(raw)) {
    if (key === '__proto__' || !Array.isArray(raw[key])) continue;
    out[key] = raw[key].filter((v) => typeof v === 'string' && v.trim() !== '').slice(0, AC_MAX_VALUES);
  }
  return out;
}

var acCache = _acLoad();

// Keyboard focus per input id: the index of the focused option, -1 for none.
var _acFocus = {};

function _acWrite() {
  try {
    localStorage.setItem(AC_STORAGE_KEY, JSON.stringify(acCache));
  } catch (e) {
    // A full storage only costs suggestions; the dive itself is kept elsewhere.
  }
}

function _acList(key) {
  return Object.prototype.hasOwnProperty.call(acCache, key) && Array.isArray(acCache[key]) ? acCache[key] : [];
}

// A field's value as the text remembered for it; '' when there is none.
function _acText(value) {
  return value === undefined || value === null ? '' : String(value).trim();
}

function _acRemember(key, value) {
  const v = _acText(value);
  if (!v || key === '__proto__') return false;
  const low = v.toLowerCase();
  acCache[key] = [v].concat(_acList(key).filter((x) => x.toLowerCase() !== low)).slice(0, AC_MAX_VALUES);
  return true;
}

function acSave(key, value) {
  if (_acRemember(key, value)) _acWrite();
}

function acGetMatches(key, query) {
  const list = _acList(key);
  const q = query === undefined || query === null ? '' : String(query);
  if (q === '') return list.slice(0, AC_MAX_MATCHES);
  const low = q.toLowerCase();
  const out = [];
  for (const v of list) {
    if (v.toLowerCase().indexOf(low) >= 0) out.push(v);
    if (out.length === AC_MAX_MATCHES) break;
  }
  return out;
}

function _acDropdown(inputId) {
  return document.getElementById('ac-' + inputId);
}

function _acHide(inputId) {
  const dd = _acDropdown(inputId);
  _acFocus[inputId] = -1;
  if (!dd) return;
  dd.hidden = true;
  dd.classList.remove('open');
  const input = document.getElementById(inputId);
  if (input) {
    input.setAttribute('aria-expanded', 'false');
    input.removeAttribute('aria-activedescendant');
  }
}

function _acShowing(dd) {
  return !!dd && !dd.hidden;
}

function acInput(input, key) {
  if (!input || !input.id) return;
  const dd = _acDropdown(input.id);
  _acFocus[input.id] = -1;
  if (!dd) return;
  const matches = acGetMatches(key, input.value);
  if (!matches.length) {
    _acHide(input.id);
    return;
  }
  dd.dataset.acKey = key;
  dd.setAttribute('role', 'listbox');
  dd.textContent = '';
  matches.forEach((value, i) => {
    const opt = document.createElement('div');
    opt.className = 'ac-option';
    opt.id = dd.id + '-' + i;
    opt.setAttribute('role', 'option');
    opt.setAttribute('aria-selected', 'false');
    opt.dataset.value = value;
    opt.textContent = value; // never markup: values come from notes too
    // Mouse-down fires before the input's blur, so the choice lands first.
    opt.addEventListener('mousedown', (ev) => {
      ev.preventDefault();
      acSelect(input.id, key, opt);
    });
    dd.appendChild(opt);
  });
  dd.hidden = false;
  dd.classList.add('open');
  input.setAttribute('aria-expanded', 'true');
  input.removeAttribute('aria-activedescendant');
}

function _acSetFocus(inputId, dd, index) {
  const opts = dd.querySelectorAll('.ac-option');
  _acFocus[inputId] = index;
  opts.forEach((o, i) => {
    o.classList.toggle('ac-focused', i === index);
    o.setAttribute('aria-selected', i === index ? 'true' : 'false');
  });
  const input = document.getElementById(inputId);
  if (input && opts[index]) input.setAttribute('aria-activedescendant', opts[index].id);
}

function acKey(event, inputId) {
  const dd = _acDropdown(inputId);
  if (!_acShowing(dd) || !event) return;
  const opts = dd.querySelectorAll('.ac-option');
  const cur = typeof _acFocus[inputId] === 'number' ? _acFocus[inputId] : -1;
  if (event.key === 'ArrowDown' || event.key === 'Down') {
    event.preventDefault();
    if (opts.length) _acSetFocus(inputId, dd, Math.min(cur + 1, opts.length - 1));
  } else if (event.key === 'ArrowUp' || event.key === 'Up') {
    event.preventDefault();
    if (opts.length) _acSetFocus(inputId, dd, Math.max(cur - 1, 0));
  } else if (event.key === 'Enter') {
    if (cur >= 0 && opts[cur]) {
      event.preventDefault();
      acSelect(inputId, dd.dataset.acKey, opts[cur]);
    }
  } else if (event.key === 'Escape' || event.key === 'Esc') {
    event.preventDefault();
    // Escape here closes the list only, not the overlay or panel behind it.
    if (typeof event.stopPropagation === 'function') event.stopPropagation();
    _acHide(inputId);
  }
}

function acSelect(inputId, key, option) {
  const input = document.getElementById(inputId);
  if (input && option) {
    const value = option.dataset && option.dataset.value !== undefined ? option.dataset.value : option.textContent;
    input.value = value;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }
  _acHide(inputId);
}

function acBlur(inputId) {
  setTimeout(() => _acHide(inputId), AC_BLUR_MS);
}

function _acRememberDive(dive) {
  if (!dive || typeof dive !== 'object') return false;
  let changed = false;
  for (const [key, field] of AC_FIELDS) {
    const v = dive[field];
    if (v !== undefined && v !== null && v !== '' && _acRemember(key, v)) changed = true;
  }
  return changed;
}

function acSaveDiveFields(dive) {
  if (_acRememberDive(dive)) _acWrite();
}

// Leaves each list as remembering the log's dives one by one, in list order,
// would (values of later dives in front), but works it out in one pass per
// field from the end of the log: at start-up the log may hold thousands of
// dives, and remembering them one at a time rebuilt a list for every value.
// Writes storage once.
function acBootstrap() {
  const log = (typeof dives !== 'undefined' && Array.isArray(dives)) ? dives : [];
  let changed = false;
  for (const [key, field] of AC_FIELDS) {
    const front = [];
    const seen = new Set();
    for (let i = log.length - 1; i >= 0 && front.length < AC_MAX_VALUES; i--) {
      const d = log[i];
      if (!d || typeof d !== 'object') continue;
      const v = _acText(d[field]);
      if (!v) continue;
      const low = v.toLowerCase();
      if (seen.has(low)) continue;
      seen.add(low);
      front.push(v);
    }
    if (!front.length) continue;
    changed = true;
    acCache[key] = front.concat(_acList(key).filter((x) => !seen.has(x.toLowerCase()))).slice(0, AC_MAX_VALUES);
  }
  if (changed) _acWrite();
}
