// The figures, worked out from the page's scripts: shared names, who uses
// them from where, look-ups by text, inline handlers, writes to another
// file's globals and the folders' dependency graph.
import path from 'node:path';
import { analyseScript } from './scopes.mjs';

const CALL_KEYWORDS = new Set(['function', 'if', 'for', 'while', 'switch', 'return', 'typeof', 'new', 'catch', 'void']);
const EQUALITY = new Set(['===', '!==', '==', '!=']);
const HANDLER_IN_STRING = /(?:^|\s)on([a-z]+)\s*=\s*["']/gi;

// Names a handler's code calls: `navTo('log', this); return false` names
// navTo; `event.stopPropagation()` names nothing (a method).
export function calledNames(code) {
  const names = [];
  for (const m of code.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)\s*\(/g)) if (!CALL_KEYWORDS.has(m[1])) names.push(m[1]);
  return names;
}

// Strongly connected components (Tarjan), each sorted, largest first.
export function tarjan(nodes, edges) {
  let index = 0;
  const idx = new Map(); const low = new Map(); const onStack = new Set(); const stack = []; const out = [];
  const visit = (v) => {
    idx.set(v, index); low.set(v, index); index++;
    stack.push(v); onStack.add(v);
    for (const w of edges.get(v) || []) {
      if (!idx.has(w)) { visit(w); low.set(v, Math.min(low.get(v), low.get(w))); }
      else if (onStack.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const comp = [];
      let w;
      do { w = stack.pop(); onStack.delete(w); comp.push(w); } while (w !== v);
      out.push(comp.sort());
    }
  };
  for (const v of nodes) if (!idx.has(v)) visit(v);
  return out.sort((a, b) => b.length - a.length || a[0].localeCompare(b[0]));
}

// Index of the token that ends argument `n` of the call whose `(` is at `open`.
function argument(tokens, match, open, n) {
  let start = open + 1;
  let k = start;
  let at = 0;
  while (k < match[open]) {
    const t = tokens[k];
    if (t.t === 'punct' && t.v === ',') {
      if (at === n) return [start, k];
      at++; start = k + 1;
    }
    k = match[k] > k ? match[k] + 1 : k + 1;
  }
  return at === n ? [start, k] : null;
}

const folderOfRel = (byRel, rel) => byRel.get(rel)?.folder;

export function measure({ scripts, htmlHandlers }) {
  const files = scripts.map((s) => {
    try {
      return { ...s, ...analyseScript(s.source, { module: s.module }) };
    } catch (e) {
      throw new Error(`${s.rel}: ${e.message}`);
    }
  });
  const where = (f, line) => `${f.rel}:${f.line - 1 + line}`;

  // Top-level names and their owners.
  const owners = new Map(); // name -> [file]
  for (const f of files) for (const [name, d] of f.isModule ? [] : f.topLevel) {
    if (!owners.has(name)) owners.set(name, []);
    owners.get(name).push({ file: f, kind: d.kind, line: d.line });
  }
  const duplicates = [...owners].filter(([, o]) => o.length > 1)
    .map(([name, o]) => ({ name, files: o.map((x) => where(x.file, x.line)) }));

  // Every reference to a page name: { name, file, line, how }.
  const refs = [];
  const identUses = new Map(); // name -> uses outside the declaring statement, by identifier
  for (const f of files) for (const u of f.uses) {
    if (!owners.has(u.name)) continue;
    refs.push({ name: u.name, file: f, line: u.line, how: u.viaWindow ? 'window.' : 'identifier', write: u.write });
    identUses.set(u.name, (identUses.get(u.name) || 0) + 1);
  }

  // Look-ups by text: typeof guards, helpers that reach window[name].
  const guards = [];
  const helpers = new Map(); // name -> { arg, file, topLevel }
  for (const f of files) for (const h of f.helpers) helpers.set(h.name, { ...h, file: f });
  const lookups = [];
  for (const f of files) {
    const { tokens: tk, match } = f;
    const seen = new Set();
    for (let i = 0; i < tk.length; i++) {
      const t = tk[i];
      // typeof X === 'function', typeof window.X !== 'function', 'function' === typeof X
      if (t.t === 'name' && t.v === 'typeof') {
        let k = i + 1;
        let viaWindow = false;
        if (tk[k]?.t === 'name' && ['window', 'globalThis', 'self'].includes(tk[k].v) && tk[k + 1]?.v === '.' && tk[k + 2]?.t === 'name') {
          viaWindow = true; k += 2;
        }
        if (tk[k]?.t !== 'name' || tk[k + 1]?.v === '.' || tk[k + 1]?.v === '[') continue;
        const after = tk[k + 1]?.t === 'punct' && EQUALITY.has(tk[k + 1].v) && tk[k + 2]?.t === 'str' && tk[k + 2].v === 'function';
        const before = tk[i - 1]?.t === 'punct' && EQUALITY.has(tk[i - 1].v) && tk[i - 2]?.t === 'str' && tk[i - 2].v === 'function';
        if (!after && !before) continue;
        const name = tk[k].v;
        const op = after ? tk[k + 1].v : tk[i - 1].v;
        let target = 'host or library';
        if (!viaWindow && f.resolve(name, k)) target = 'local';
        else if (owners.has(name)) {
          const first = Math.min(...owners.get(name).map((o) => o.file.order));
          target = first <= f.order ? 'page, loaded earlier' : 'page, loaded later';
        }
        guards.push({ name, op, viaWindow, target, at: where(f, t.line), file: f });
        continue;
      }
      // HELPER('name') for each function found reaching window[parameter]
      if (t.t !== 'name' || !helpers.has(t.v) || tk[i - 1]?.v === '.' || tk[i + 1]?.v !== '(') continue;
      const h = helpers.get(t.v);
      if (!h.topLevel && h.file !== f) continue;
      if (tk[i - 1]?.t === 'name' && tk[i - 1].v === 'function') continue;
      const arg = argument(tk, match, i + 1, h.arg);
      const literal = arg && arg[1] - arg[0] === 1 && tk[arg[0]].t === 'str' ? tk[arg[0]].v : null;
      if (literal !== null) seen.add(arg[0]);
      lookups.push({ helper: t.v, name: literal, at: where(f, t.line), file: f });
      if (literal !== null && owners.has(literal)) refs.push({ name: literal, file: f, line: t.line, how: t.v + '()' });
    }
    f.lookupArgs = seen;
  }

  // Inline handlers: index.html's attributes and markup the scripts build.
  const handlers = [];
  const htmlFile = { rel: 'index.html', folder: 'index.html', order: files.length, line: 1 };
  for (const h of htmlHandlers) {
    handlers.push({ in: 'index.html', event: h.event, at: `index.html:${h.line}` });
    for (const n of calledNames(h.code)) if (owners.has(n)) refs.push({ name: n, file: htmlFile, line: h.line, how: 'handler' });
  }
  const otherStrings = [];
  const functionNames = new Set([...owners].filter(([, o]) => o.some((x) => x.kind === 'function')).map(([n]) => n));
  for (const f of files) {
    f.tokens.forEach((t, i) => {
      if (t.t !== 'str' && t.t !== 'tpl') return;
      for (const m of t.v.matchAll(HANDLER_IN_STRING)) {
        handlers.push({ in: 'markup', event: m[1].toLowerCase(), at: where(f, t.line) });
        const code = t.v.slice(m.index + m[0].length).split(/["']/)[0];
        for (const n of calledNames(code)) if (owners.has(n)) refs.push({ name: n, file: f, line: t.line, how: 'handler' });
      }
      if (t.t === 'str' && /^on[a-z]+$/i.test(t.v) && f.tokens[i - 2]?.v === 'setAttribute') {
        handlers.push({ in: 'markup', event: t.v.slice(2).toLowerCase(), at: where(f, t.line) });
      }
      // A page function's name as a whole string anywhere else (a list of
      // steps walked through window[...], say).
      if (t.t === 'str' && functionNames.has(t.v) && !f.lookupArgs.has(i)) {
        otherStrings.push({ name: t.v, at: where(f, t.line) });
        refs.push({ name: t.v, file: f, line: t.line, how: 'string' });
      }
    });
  }

  // Uses across folders (by identifier or by text).
  const ownerFolders = (name) => new Set(owners.get(name).map((o) => o.file.folder));
  const edges = new Map(); // folder -> Set(folder)
  const crossFolder = new Map(); // name -> Set(using folder)
  const crossByIdentifier = new Set();
  for (const r of refs) {
    const own = ownerFolders(r.name);
    if (own.has(r.file.folder)) continue;
    if (r.how === 'identifier' || r.how === 'window.') crossByIdentifier.add(r.name);
    if (!crossFolder.has(r.name)) crossFolder.set(r.name, new Set());
    crossFolder.get(r.name).add(r.file.folder);
    if (!edges.has(r.file.folder)) edges.set(r.file.folder, new Set());
    for (const o of own) edges.get(r.file.folder).add(o);
  }
  // Imports between files (static, re-exports and import('…') with a literal path).
  const byRel = new Map(files.map((f) => [f.rel, f]));
  const imports = [];
  for (const f of files) for (const im of f.imports) {
    const base = f.rel.startsWith('index.html') ? '' : path.posix.dirname(f.rel);
    const rel = im.spec.startsWith('/') ? im.spec.slice(1) : /^\.\.?\//.test(im.spec) ? path.posix.join(base, im.spec) : null;
    const target = rel && byRel.get(rel);
    imports.push({ from: f.rel, spec: im.spec, dynamic: im.dynamic, at: where(f, im.line), folder: target ? target.folder : null });
    if (target && target.folder !== f.folder) {
      if (!edges.has(f.folder)) edges.set(f.folder, new Set());
      edges.get(f.folder).add(target.folder);
    }
  }

  const folders = [...new Set([...files.map((f) => f.folder), ...(htmlHandlers.length ? ['index.html'] : [])])];
  const usedBy = new Map(folders.map((f) => [f, new Set()]));
  for (const [from, tos] of edges) for (const to of tos) usedBy.get(to)?.add(from);
  const components = tarjan(folders, edges);
  const cycles = components.filter((c) => c.length > 1);
  const perFolder = Object.fromEntries(folders.map((name) => [name, {
    files: files.filter((f) => f.folder === name).length,
    topLevelNames: files.filter((f) => f.folder === name).reduce((s, f) => s + f.topLevel.size, 0),
    uses: [...(edges.get(name) || [])].sort(),
    usedBy: [...usedBy.get(name)].sort(),
    cycle: cycles.findIndex((c) => c.includes(name)) + 1 || null,
  }]));

  // Rebinding another file's global (name = …, name += …, ++name, window.name = …).
  const writes = refs.filter((r) => r.write && !owners.get(r.name).some((o) => o.file === r.file))
    .map((r) => ({ name: r.name, at: where(r.file, r.line), owner: owners.get(r.name).map((o) => o.file.rel) }));

  // Page functions nothing calls by identifier: reached only by text.
  const textOnly = [...functionNames].filter((n) => !identUses.get(n) && refs.some((r) => r.name === n)).sort();

  // Globals made by window.name = … that no classic script declares.
  const windowOnly = [];
  for (const f of files) for (const u of f.uses) {
    if (u.viaWindow && u.write && !owners.has(u.name)) windowOnly.push({ name: u.name, at: where(f, u.line) });
  }

  const pageGuards = guards.filter((g) => g.target.startsWith('page'));
  const count = (list, key) => list.reduce((m, x) => ({ ...m, [x[key]]: (m[x[key]] || 0) + 1 }), {});
  const byHelper = {};
  for (const l of lookups) {
    const b = byHelper[l.helper] ||= { byName: 0, dynamic: 0, definedIn: helpers.get(l.helper).file.rel };
    if (l.name === null) b.dynamic++; else b.byName++;
  }
  const strip = ({ file, ...rest }) => rest;
  return {
    scripts: {
      files: files.length,
      inlineScripts: files.filter((f) => f.rel.startsWith('index.html')).length,
      notLoadedByIndexHtml: files.filter((f) => !f.loaded).map((f) => f.rel),
      modules: files.filter((f) => f.isModule).map((f) => f.rel),
    },
    modules: {
      files: files.filter((f) => f.isModule).length,
      ownTopLevelNames: files.filter((f) => f.isModule).reduce((s, f) => s + f.topLevel.size, 0),
      importsAcrossFolders: imports.filter((i) => i.folder && i.folder !== folderOfRel(byRel, i.from)).length,
      imports,
    },
    topLevelNames: {
      windowPropertiesNotDeclared: {
        names: new Set(windowOnly.map((w) => w.name)).size,
        list: windowOnly,
      },
      total: [...owners.values()].reduce((s, o) => s + o.length, 0),
      distinct: owners.size,
      declaredInSeveralFiles: duplicates,
    },
    usedAcrossFolders: {
      byIdentifier: {
        names: crossByIdentifier.size,
        underscore: [...crossByIdentifier].filter((n) => n.startsWith('_')).length,
      },
      names: crossFolder.size,
      underscore: [...crossFolder.keys()].filter((n) => n.startsWith('_')).length,
      list: [...crossFolder].map(([name, by]) => ({ name, owner: [...ownerFolders(name)].join(','), usedFrom: [...by].sort() }))
        .sort((a, b) => a.name.localeCompare(b.name)),
    },
    typeofGuards: {
      total: guards.length,
      onPageNames: pageGuards.length,
      byTarget: count(guards, 'target'),
      byOperator: count(pageGuards, 'op'),
      viaWindow: pageGuards.filter((g) => g.viaWindow).length,
      list: guards.map(strip),
    },
    lookupsByName: {
      helpers: byHelper,
      list: lookups.map(strip),
      otherStringsNamingPageFunctions: otherStrings,
      pageFunctionsReachedOnlyByText: textOnly,
    },
    inlineHandlers: {
      indexHtml: handlers.filter((h) => h.in === 'index.html').length,
      markup: handlers.filter((h) => h.in === 'markup').length,
      list: handlers,
    },
    crossFileWrites: {
      writes: writes.length,
      globals: new Set(writes.map((w) => w.name)).size,
      list: writes,
    },
    folders: {
      cycles,
      perFolder,
    },
  };
}
