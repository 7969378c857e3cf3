// The page as the browser meets it: the classic scripts index.html loads,
// in its order, its inline scripts at their places, and its on…= handler
// attributes. Scripts under scripts/ that index.html does not load are
// still measured, after the rest, and named as such (a module they import
// is told by its own import/export statements).
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';

async function walk(dir, base) {
  const out = [];
  let entries = [];
  try { entries = await readdir(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of entries.sort((a, b) => a.name.localeCompare(b.name))) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...await walk(p, base));
    else if (e.name.endsWith('.js')) out.push(path.relative(base, p).split(path.sep).join('/'));
  }
  return out;
}

/** The folder a script belongs to: its first folder under scripts/ (a file
 *  right under scripts/ is a folder of its own name, so helpers.js joins
 *  helpers/); outside scripts/, its first folder; inline scripts: index.html. */
export function folderOf(rel) {
  if (rel.startsWith('index.html')) return 'index.html';
  const parts = rel.split('/');
  if (parts[0] === 'scripts') parts.shift();
  return parts.length > 1 ? parts[0] : parts[0].replace(/\.js$/, '');
}

const decodeEntities = (s) => s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&apos;/g, "'")
  .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

const lineAt = (text, index) => text.slice(0, index).split('\n').length;

/**
 * { scripts: [{ rel, folder, source, order, loaded, line }], htmlHandlers: [{ event, code, line }] }
 * `line` of an inline script is where its text starts in index.html.
 */
export async function readPage(root) {
  const htmlPath = path.join(root, 'index.html');
  const html = await readFile(htmlPath, 'utf8');
  const scripts = [];
  let inline = 0;
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    const type = (/\btype\s*=\s*["']?([^"'\s>]+)/i.exec(m[1])?.[1] || '').toLowerCase();
    const module = type === 'module';
    if (type && !module && !/^(text|application)\/(x-)?(java|ecma)script$/.test(type)) continue; // data, not code
    const src = /\bsrc\s*=\s*["']([^"']+)["']/i.exec(m[1]);
    if (src) {
      const rel = src[1].replace(/^\.?\//, '');
      if (/^[a-z]+:|^\/\//i.test(src[1])) continue; // another origin
      scripts.push({ rel, source: await readFile(path.join(root, rel), 'utf8'), loaded: true, line: 1, module });
    } else {
      inline++;
      const bodyAt = m.index + m[0].indexOf('>') + 1;
      scripts.push({ rel: `index.html (inline script ${inline})`, source: m[2], loaded: true, line: lineAt(html, bodyAt), module });
    }
  }
  const listed = new Set(scripts.map((s) => s.rel));
  for (const rel of await walk(path.join(root, 'scripts'), root)) {
    if (!listed.has(rel)) scripts.push({ rel, source: await readFile(path.join(root, rel), 'utf8'), loaded: false, line: 1, module: false });
  }
  scripts.forEach((s, i) => { s.order = i; s.folder = folderOf(s.rel); });

  // Handler attributes of the markup itself: scripts and comments blanked
  // (keeping their line breaks) so their text is not read as markup.
  const markup = html.replace(/<script\b[\s\S]*?<\/script\s*>|<!--[\s\S]*?-->/gi, (s) => s.replace(/[^\n]/g, ' '));
  const htmlHandlers = [];
  for (const m of markup.matchAll(/<[a-z][^>]*>/gi)) {
    for (const a of m[0].matchAll(/\son([a-z]+)\s*=\s*("([^"]*)"|'([^']*)'|[^\s>]+)/gi)) {
      const code = decodeEntities(a[3] ?? a[4] ?? a[2]);
      htmlHandlers.push({ event: a[1].toLowerCase(), code, line: lineAt(markup, m.index + a.index) });
    }
  }
  return { scripts, htmlHandlers };
}
