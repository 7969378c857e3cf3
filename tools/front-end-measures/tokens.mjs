// A small JavaScript tokenizer for the measures script: enough of the
// grammar to tell code from strings, template literals, regular expressions
// and comments, and to pair brackets. It is not a parser. Known limits:
// - a `/` right after `)` or `}` is read as division (so `if (x) /re/.test(s)`
//   would be misread; the front end has no such line);
// - identifiers are ASCII plus any Unicode letter; no HTML comments (`<!--`);
// - the `${…}` of a template literal comes out as a pair of synthetic
//   parentheses around its tokens, so brackets always balance.

const PUNCT = [
  '>>>=', '...', '===', '!==', '**=', '<<=', '>>=', '>>>', '&&=', '||=', '??=',
  '=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=', '*=', '/=', '%=',
  '&=', '|=', '^=', '**', '<<', '>>',
];
const SINGLE = '{}()[];,<>+-*/%&|^!~?:=.@#';

// After these words an expression starts, so a `/` opens a regex.
const BEFORE_EXPR = new Set(['return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void',
  'throw', 'case', 'do', 'else', 'yield', 'await']);

const ID_START = /[A-Za-z_$\p{L}]/u;
const ID_REST = /[\w$\p{L}\p{Mn}\p{Mc}\p{Nd}\u200c\u200d]/u;

const ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v', 0: '\0' };

export class TokenizeError extends Error {}

/**
 * Tokens of one script: { t: 'name'|'punct'|'str'|'tpl'|'regex'|'num', v, line, nl }
 * (`nl`: a line break comes before it). `tpl` tokens are the literal pieces
 * of a template literal, their escapes decoded like a string's.
 */
export function tokenize(src) {
  const out = [];
  const stack = []; // '{' for a brace, 'tpl' for a template's ${
  let i = 0;
  let line = 1;
  let nl = true;
  const n = src.length;

  const push = (t, v, extra) => { out.push({ t, v, line, nl, ...extra }); nl = false; };
  const fail = (what) => { throw new TokenizeError(`${what} at line ${line}`); };

  function regexAllowed() {
    const p = out[out.length - 1];
    if (!p) return true;
    if (p.t === 'punct') return ![')', ']', '}'].includes(p.v);
    if (p.t === 'name') return BEFORE_EXPR.has(p.v);
    return false;
  }

  // Reads a quoted or template piece starting after its opening quote;
  // returns the decoded text and whether a template hit `${`.
  function readQuoted(quote) {
    let text = '';
    for (;;) {
      if (i >= n) fail('unterminated ' + (quote === '`' ? 'template' : 'string'));
      const c = src[i];
      if (c === '\\') {
        const e = src[i + 1];
        if (e === '\n') line++;
        else if (e === '\r') { /* a CR LF continuation */ }
        else text += ESCAPES[e] ?? e;
        i += 2;
        continue;
      }
      if (c === quote) { i++; return { text, open: false }; }
      if (quote === '`' && c === '$' && src[i + 1] === '{') { i += 2; return { text, open: true }; }
      if (c === '\n') {
        if (quote !== '`') fail('line break in a string');
        line++;
      }
      text += c;
      i++;
    }
  }

  function template() {
    const startLine = line;
    const { text, open } = readQuoted('`');
    out.push({ t: 'tpl', v: text, line: startLine, nl });
    nl = false;
    if (open) { push('punct', '(', { synthetic: true }); stack.push('tpl'); }
  }

  while (i < n) {
    const c = src[i];
    if (c === '\n') { line++; nl = true; i++; continue; }
    if (c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\ufeff' || c === '\u00a0') { i++; continue; }
    if (c === '/' && src[i + 1] === '/') {
      while (i < n && src[i] !== '\n') i++;
      continue;
    }
    if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2);
      if (end < 0) fail('unterminated comment');
      for (let k = i; k < end; k++) if (src[k] === '\n') { line++; nl = true; }
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'") {
      const startLine = line;
      i++;
      const { text } = readQuoted(c);
      out.push({ t: 'str', v: text, line: startLine, nl });
      nl = false;
      continue;
    }
    if (c === '`') { i++; template(); continue; }
    if (c === '}' && stack[stack.length - 1] === 'tpl') {
      stack.pop();
      push('punct', ')', { synthetic: true });
      i++;
      template();
      continue;
    }
    if (c === '/' && regexAllowed()) {
      let k = i + 1;
      let inClass = false;
      for (;;) {
        if (k >= n || src[k] === '\n') fail('unterminated regular expression');
        const r = src[k];
        if (r === '\\') { k += 2; continue; }
        if (r === '[') inClass = true;
        else if (r === ']') inClass = false;
        else if (r === '/' && !inClass) break;
        k++;
      }
      k++;
      while (k < n && /[a-z]/i.test(src[k])) k++;
      push('regex', src.slice(i, k));
      i = k;
      continue;
    }
    if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(src[i + 1] || ''))) {
      const m = /^(?:0[xXoObB][\da-fA-F_]+|(?:\d[\d_]*)?\.?[\d_]*(?:[eE][+-]?\d+)?)n?/.exec(src.slice(i, i + 64));
      push('num', m[0]);
      i += m[0].length || 1;
      continue;
    }
    if (ID_START.test(c) || c === '\\') {
      let k = i + 1;
      while (k < n && ID_REST.test(src[k])) k++;
      push('name', src.slice(i, k));
      i = k;
      continue;
    }
    const p = PUNCT.find((s) => src.startsWith(s, i));
    if (p) { push('punct', p); i += p.length; continue; }
    if (SINGLE.includes(c)) {
      if (c === '{') stack.push('{');
      else if (c === '}') stack.pop();
      push('punct', c);
      i++;
      continue;
    }
    fail(`unexpected character ${JSON.stringify(c)}`);
  }
  if (stack.includes('tpl')) fail('unterminated template');
  return out;
}

const OPEN = { '(': ')', '[': ']', '{': '}' };

/** For every bracket token, the index of its partner (others: -1). */
export function matchBrackets(tokens) {
  const match = new Int32Array(tokens.length).fill(-1);
  const open = [];
  tokens.forEach((tok, i) => {
    if (tok.t !== 'punct') return;
    if (OPEN[tok.v]) open.push(i);
    else if (tok.v === ')' || tok.v === ']' || tok.v === '}') {
      const j = open.pop();
      if (j === undefined || OPEN[tokens[j].v] !== tok.v) {
        throw new TokenizeError(`unbalanced ${tok.v} at line ${tok.line}`);
      }
      match[i] = j;
      match[j] = i;
    }
  });
  if (open.length) throw new TokenizeError(`unclosed ${tokens[open[0]].v} from line ${tokens[open[0]].line}`);
  return match;
}
