// Scopes of one classic script, read from its tokens: which names it
// declares at the top level (and so puts in the page's shared scope), and
// which names it uses without declaring them itself (free names: page
// globals or host objects). Scoping rules kept: `var` belongs to the
// enclosing function, `let`/`const`/`class`/function declarations to the
// enclosing block; parameters of functions, arrows, methods and `catch`;
// destructuring patterns. An ES module (a script with a top-level import or
// export, or one the page loads as type="module") keeps its top-level names
// to itself; its imports are listed. Left out: `with`, `eval`, block-level functions
// leaking into the function (old sloppy-mode rule), and destructuring
// assignments without a declaration keyword.
import { tokenize, matchBrackets } from './tokens.mjs';

const RESERVED = new Set(('break case catch class const continue debugger default delete do else export ' +
  'extends finally for function if import in instanceof new return super switch this throw try typeof var ' +
  'void while with yield let static async await of get set true false null arguments').split(' '));
const CONTROL = new Set(['if', 'for', 'while', 'switch', 'catch', 'with']);
const ASSIGN = new Set(['=', '+=', '-=', '*=', '/=', '%=', '**=', '<<=', '>>=', '>>>=', '&=', '|=', '^=',
  '&&=', '||=', '??=']);
const STATEMENT_START = new Set(['function', 'var', 'let', 'const', 'if', 'for', 'while', 'return', 'class',
  'try', 'switch', 'do', 'throw']);
const GLOBAL_OBJECTS = new Set(['window', 'globalThis', 'self']);

const isP = (tok, v) => tok && tok.t === 'punct' && tok.v === v;
const isN = (tok, v) => tok && tok.t === 'name' && (v === undefined || tok.v === v);

const DECLARATION_BEFORE = (t) => !t || isP(t, ';') || isP(t, '{') || isP(t, '}') || isN(t, 'export') || isN(t, 'default');

// Top-level import and export statements, and import('…') anywhere:
// { specs: [{ spec, line, dynamic }], names: token indices bound by imports,
//   quiet: token indices of the statements' own words, isModule }.
function moduleStatements(tokens, match) {
  const specs = [];
  const names = [];
  const quiet = new Set();
  let isModule = false;
  let depth = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.t === 'punct') {
      if (t.v === '(' || t.v === '[' || t.v === '{') depth++;
      else if (t.v === ')' || t.v === ']' || t.v === '}') depth--;
    }
    if (t.t !== 'name' || (t.v !== 'import' && t.v !== 'export') || isP(tokens[i - 1], '.')) continue;
    const next = tokens[i + 1];
    if (t.v === 'import' && isP(next, '(')) {
      const arg = tokens[i + 2];
      if (arg && (arg.t === 'str' || arg.t === 'tpl') && isP(tokens[i + 3], ')')) specs.push({ spec: arg.v, line: t.line, dynamic: true });
      continue;
    }
    if (t.v === 'import' && isP(next, '.')) continue; // import.meta
    if (depth !== 0) continue;
    isModule = true;
    // import …, export { … } [from '…'], export * from '…'
    if (t.v === 'export' && !isP(next, '{') && !isP(next, '*')) continue;
    let k = i + 1;
    let inBraces = false;
    for (; k < tokens.length; k++) {
      const u = tokens[k];
      if (u.t === 'str') {
        if (t.v === 'import' || isN(tokens[k - 1], 'from')) specs.push({ spec: u.v, line: u.line, dynamic: false });
        break;
      }
      if (isP(u, ';') || (u.nl && k > i + 1 && !inBraces && !isN(u, 'from') && !isN(tokens[k - 1], 'from') && !isP(tokens[k - 1], ','))) { k--; break; }
      if (isP(u, '{')) inBraces = true;
      else if (isP(u, '}')) inBraces = false;
      quiet.add(k);
      if (t.v === 'import' && u.t === 'name' && !['as', 'from', 'type'].includes(u.v)) {
        const bound = !isN(tokens[k + 1], 'as');
        if (bound) names.push(k);
      }
    }
  }
  return { specs, names, quiet, isModule };
}

export function analyseScript(src, { module = false } = {}) {
  const tokens = tokenize(src);
  const match = matchBrackets(tokens);
  const mod = moduleStatements(tokens, match);
  const isModule = module || mod.isModule;
  const braceKind = new Array(tokens.length);
  const scopes = []; // { start, end, kind: 'function'|'block', names: Set, parent }
  const declSite = new Set(); // token indices that name a binding
  const helpers = []; // functions that look a page name up: window[param]

  const tok = (i) => tokens[i];

  // Binding names of a pattern or parameter list between start and end
  // (exclusive): `a`, `a = 1`, `...a`, `{ a, b: c, d = 2 }`, `[a, [b]]`.
  function patternNames(start, end, into) {
    let i = start;
    while (i < end) {
      let j = i;
      let depthEnd = i;
      // One element: up to the next comma at this level.
      while (depthEnd < end && !isP(tok(depthEnd), ',')) depthEnd = match[depthEnd] > depthEnd ? match[depthEnd] + 1 : depthEnd + 1;
      if (isP(tok(j), '...')) j++;
      // `key: target` inside an object pattern
      let colon = -1;
      for (let k = j; k < depthEnd; k = match[k] > k ? match[k] + 1 : k + 1) {
        if (isP(tok(k), ':')) { colon = k; break; }
        if (isP(tok(k), '=')) break;
      }
      if (colon >= 0) j = colon + 1;
      const t = tok(j);
      if (isN(t) && !RESERVED.has(t.v)) { into.push(j); }
      else if (t && (isP(t, '{') || isP(t, '['))) patternNames(j + 1, match[j], into);
      i = depthEnd + 1;
    }
    return into;
  }

  // Where an arrow function's expression body ends: the first comma,
  // semicolon or closing bracket at its own level.
  function expressionEnd(i) {
    while (i < tokens.length) {
      const t = tok(i);
      if (t.t === 'punct') {
        if (t.v === ',' || t.v === ';') return i - 1;
        if (t.v === ')' || t.v === ']' || t.v === '}') return i - 1;
        if (match[i] > i) { i = match[i] + 1; continue; }
      }
      if (i > 0 && t.nl && t.t === 'name' && STATEMENT_START.has(t.v) && !isP(tok(i - 1), '=>')) return i - 1;
      i++;
    }
    return tokens.length - 1;
  }

  function addScope(start, end, kind, params = []) {
    const s = { start, end, kind, names: new Set(), parent: -1, id: scopes.length };
    for (const p of params) { s.names.add(tok(p).v); declSite.add(p); }
    scopes.push(s);
    return s;
  }

  // Pass 1: what each `{` opens, and the scopes of functions, arrows and blocks.
  for (let i = 0; i < tokens.length; i++) {
    const t = tok(i);
    if (isP(t, '=>')) {
      const p = tok(i - 1);
      let start = i - 1;
      let params = [];
      if (isP(p, ')')) { start = match[i - 1]; params = patternNames(start + 1, i - 1, []); }
      else if (isN(p)) params = [i - 1];
      const end = isP(tok(i + 1), '{') ? match[i + 1] : expressionEnd(i + 1);
      addScope(start, end, 'function', params);
      continue;
    }
    if (!isP(t, '{')) continue;
    const p = tok(i - 1);
    let kind = 'object';
    if (!p || isP(p, ';') || isP(p, '{') || isP(p, '}')) kind = 'block';
    else if (isP(p, '=>')) kind = 'function';
    else if (isN(p) && ['else', 'try', 'finally', 'do'].includes(p.v)) kind = 'block';
    else if (isP(p, ':')) kind = 'block-or-object';
    else if (isP(p, ')')) {
      const open = match[i - 1];
      const q = tok(open - 1);
      if (isN(q) && CONTROL.has(q.v)) {
        kind = 'block';
        if (q.v === 'catch') addScope(i, match[i], 'block', patternNames(open + 1, i - 1, []));
        else if (q.v === 'for') addScope(open, match[i], 'block');
      } else {
        kind = 'function';
        const params = patternNames(open + 1, i - 1, []);
        const s = addScope(open, match[i], 'function', params);
        // `function name(` as an expression binds its name inside itself.
        let f = open - 1;
        if (isN(tok(f)) && !isN(tok(f), 'function')) f--;
        if (isP(tok(f), '*')) f--;
        if (isN(tok(f), 'function')) {
          const nameTok = isN(tok(open - 1)) && tok(open - 1).v !== 'function' ? open - 1 : -1;
          const before = tok(isN(tok(f - 1), 'async') ? f - 2 : f - 1);
          const declaration = DECLARATION_BEFORE(before);
          if (nameTok >= 0) {
            declSite.add(nameTok);
            if (!declaration) s.names.add(tok(nameTok).v);
          }
          s.fnName = nameTok >= 0 ? tok(nameTok).v : null;
          s.params = params.map((k) => tok(k).v);
        }
      }
    } else if (isN(p) && !RESERVED.has(p.v)) {
      // `class Name {` / `class Name extends Base {`
      for (let k = i - 1; k >= Math.max(0, i - 6); k--) if (isN(tok(k), 'class')) { kind = 'class'; break; }
    } else if (isN(p, 'class')) kind = 'class';
    braceKind[i] = kind;
    if (kind === 'block' && !scopes.some((s) => s.start <= i && s.end === match[i])) addScope(i, match[i], 'block');
  }

  // Innermost scope of every token, and each scope's parent.
  const order = scopes.slice().sort((a, b) => a.start - b.start || b.end - a.end);
  const scopeAt = new Int32Array(tokens.length).fill(-1);
  const open = [];
  let next = 0;
  for (let i = 0; i < tokens.length; i++) {
    while (open.length && open[open.length - 1].end < i) open.pop();
    while (next < order.length && order[next].start === i) {
      const s = order[next++];
      s.parent = open.length ? open[open.length - 1].id : -1;
      open.push(s);
    }
    scopeAt[i] = open.length ? open[open.length - 1].id : -1;
  }
  const functionScope = (id) => {
    while (id >= 0 && scopes[id].kind !== 'function') id = scopes[id].parent;
    return id;
  };

  // Pass 2: declarations.
  const topLevel = new Map(); // name -> { kind, line }
  const bind = (scopeId, k, kind) => {
    declSite.add(k);
    const name = tok(k).v;
    if (scopeId < 0) { if (!topLevel.has(name)) topLevel.set(name, { kind, line: tok(k).line }); }
    else scopes[scopeId].names.add(name);
  };
  for (let i = 0; i < tokens.length; i++) {
    const t = tok(i);
    if (t.t !== 'name' || isP(tok(i - 1), '.') || isP(tok(i - 1), '?.')) continue;
    if (t.v === 'function') {
      let k = i + 1;
      if (isP(tok(k), '*')) k++;
      const before = tok(isN(tok(i - 1), 'async') ? i - 2 : i - 1);
      const declaration = DECLARATION_BEFORE(before);
      if (declaration && isN(tok(k))) bind(scopeAt[i], k, 'function');
    } else if (t.v === 'class' && isN(tok(i + 1)) && !RESERVED.has(tok(i + 1).v)) {
      bind(scopeAt[i], i + 1, 'class');
    } else if (t.v === 'var' || t.v === 'const' || (t.v === 'let' && (isN(tok(i + 1)) || isP(tok(i + 1), '[') || isP(tok(i + 1), '{')))) {
      const target = t.v === 'var' ? functionScope(scopeAt[i]) : scopeAt[i];
      let k = i + 1;
      for (;;) {
        const names = [];
        if (isN(tok(k))) { names.push(k); k++; }
        else if (isP(tok(k), '{') || isP(tok(k), '[')) { patternNames(k + 1, match[k], names); k = match[k] + 1; }
        else break;
        for (const n of names) bind(target, n, t.v);
        if (isP(tok(k), '=')) {
          k++;
          while (k < tokens.length) {
            const u = tok(k);
            if (u.t === 'punct' && [',', ';', ')', ']', '}'].includes(u.v)) break;
            if (u.nl && u.t === 'name' && STATEMENT_START.has(u.v)) break;
            k = match[k] > k ? match[k] + 1 : k + 1;
          }
        }
        if (isP(tok(k), ',')) { k++; continue; }
        break;
      }
    }
  }

  for (const k of mod.names) bind(-1, k, 'import');
  for (const k of mod.quiet) declSite.add(k);

  // Pass 3: free names, with what they do there.
  const resolve = (name, i) => {
    for (let s = scopeAt[i]; s >= 0; s = scopes[s].parent) if (scopes[s].names.has(name)) return true;
    return false;
  };
  const enclosingBrace = [];
  const uses = []; // { name, line, write, viaWindow, index }
  const globalObject = (k) => isN(tok(k)) && GLOBAL_OBJECTS.has(tok(k).v) && !isP(tok(k - 1), '.') && !resolve(tok(k).v, k);
  for (let i = 0; i < tokens.length; i++) {
    const t = tok(i);
    if (t.t === 'punct') {
      if (t.v === '{' || t.v === '(' || t.v === '[') enclosingBrace.push(t.v === '{' ? braceKind[i] : t.v);
      else if (t.v === '}' || t.v === ')' || t.v === ']') enclosingBrace.pop();
      continue;
    }
    if (t.t !== 'name' || declSite.has(i) || RESERVED.has(t.v)) continue;
    const prev = tok(i - 1);
    const nextTok = tok(i + 1);
    let viaWindow = false;
    if (isP(prev, '.') || isP(prev, '?.')) {
      if (!isP(prev, '.') || !globalObject(i - 2)) continue;
      viaWindow = true;
    }
    const here = enclosingBrace[enclosingBrace.length - 1];
    const inObject = here === 'object' || here === 'class' || here === 'block-or-object';
    // keys and method names of object literals and classes, labels
    if (isP(nextTok, ':') && (isP(prev, '{') || isP(prev, ',') || isP(prev, ';') || isP(prev, '}') || !prev)) continue;
    if (inObject && isP(nextTok, '(') && isP(tok(match[i + 1] + 1), '{')) continue;
    if (!viaWindow && resolve(t.v, i)) continue;
    if (!viaWindow && isModule && topLevel.has(t.v)) continue; // the module's own
    const write = (nextTok && nextTok.t === 'punct' && (ASSIGN.has(nextTok.v) || nextTok.v === '++' || nextTok.v === '--'))
      || (!viaWindow && prev && prev.t === 'punct' && (prev.v === '++' || prev.v === '--'))
      || (viaWindow && (isP(tok(i - 3), '++') || isP(tok(i - 3), '--')));
    uses.push({ name: t.v, line: t.line, write: !!write, viaWindow, index: i });
  }

  // Functions that reach a page name through window[parameter].
  for (const s of scopes) {
    if (!s.fnName || !s.params) continue;
    for (let k = s.start; k < s.end; k++) {
      if (globalObject(k) && isP(tok(k + 1), '[') && isN(tok(k + 2)) && isP(tok(k + 3), ']')) {
        const at = s.params.indexOf(tok(k + 2).v);
        if (at >= 0 && scopes[scopeAt[k + 2]] && resolve(tok(k + 2).v, k + 2)) {
          helpers.push({ name: s.fnName, arg: at, line: tok(s.start).line, topLevel: s.parent < 0 });
          break;
        }
      }
    }
  }

  return { tokens, match, topLevel, uses, helpers, scopeAt, resolve, isModule, imports: mod.specs };
}
