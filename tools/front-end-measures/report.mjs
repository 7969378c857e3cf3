// The measures as a short table for a person; --json prints the same figures.

const pad = (s, n) => String(s).padEnd(n);
const num = (n) => String(n).padStart(5);

export function table(m, rootLabel) {
  const lines = [];
  const row = (label, value, note = '') => lines.push(`  ${pad(label, 44)}${num(value)}${note ? '   ' + note : ''}`);
  const inline = m.scripts.inlineScripts;
  lines.push(`Front-end measures for ${rootLabel}: ${m.scripts.files - inline} script files and ${inline} inline scripts, in index.html's order`);
  if (m.scripts.notLoadedByIndexHtml.length) lines.push(`  (not loaded by index.html, measured last: ${m.scripts.notLoadedByIndexHtml.join(', ')})`);
  lines.push('');
  lines.push('Shared scope');
  row('top-level names', m.topLevelNames.total, 'functions, var/let/const and classes at the top of a classic script');
  row('  declared in more than one file', m.topLevelNames.declaredInSeveralFiles.length);
  row('  window.name = … with no declaration', m.topLevelNames.windowPropertiesNotDeclared.names, 'globals made by assignment');
  row('ES modules', m.modules.files, `${m.modules.ownTopLevelNames} top-level names kept to themselves; ` +
    `${m.modules.importsAcrossFolders} imports across folders (folder uses below)`);
  const u = m.usedAcrossFolders;
  row('used from another folder, by identifier', u.byIdentifier.names, `${u.byIdentifier.underscore} of them start with _`);
  row('  by identifier or by text', u.names, `${u.underscore} start with _ (text: look-ups, handlers, strings)`);
  row('page functions reached only by text', m.lookupsByName.pageFunctionsReachedOnlyByText.length, 'no identifier uses them');
  lines.push('');
  lines.push('Look-ups by name');
  const g = m.typeofGuards;
  const t = g.byTarget;
  row("typeof X === / !== 'function' on page names", g.onPageNames,
    `${t['page, loaded earlier'] || 0} declared earlier in the order or same file, ${t['page, loaded later'] || 0} later; ` +
    `${g.viaWindow} through window.`);
  row('  on host features, libraries or locals', g.total - g.onPageNames, '(not counted above)');
  for (const [name, h] of Object.entries(m.lookupsByName.helpers).sort((a, b) => b[1].byName - a[1].byName)) {
    row(`${name}('name')`, h.byName, `${h.dynamic ? `+${h.dynamic} with the name in a variable; ` : ''}window[name] in ${h.definedIn}`);
  }
  row('other strings naming a page function', m.lookupsByName.otherStringsNamingPageFunctions.length, 'lists of names walked through window[…]');
  lines.push('');
  lines.push('Inline handlers (on…= attributes)');
  row('in index.html', m.inlineHandlers.indexHtml);
  row('in markup the scripts build', m.inlineHandlers.markup, 'string pieces holding on…="…" (setAttribute too)');
  lines.push('');
  lines.push('Rebinding another file\'s global (x = …, x += …, ++x, window.x = …)');
  row('writes', m.crossFileWrites.writes, `to ${m.crossFileWrites.globals} globals`);
  lines.push('');
  lines.push('Folders (A uses B when a file in A names a top-level name B declares, or imports from B)');
  const cycles = m.folders.cycles;
  if (!cycles.length) lines.push('  no cycles');
  cycles.forEach((c, i) => lines.push(`  cycle ${i + 1} (${c.length} folders): ${c.join(' ')}`));
  lines.push(`  ${pad('folder', 16)}${pad('files', 7)}${pad('names', 7)}${pad('uses', 6)}${pad('used by', 9)}cycle`);
  const folders = Object.entries(m.folders.perFolder)
    .sort((a, b) => b[1].uses.length + b[1].usedBy.length - a[1].uses.length - a[1].usedBy.length || a[0].localeCompare(b[0]));
  for (const [name, f] of folders) {
    lines.push(`  ${pad(name, 16)}${pad(f.files, 7)}${pad(f.topLevelNames, 7)}${pad(f.uses.length, 6)}${pad(f.usedBy.length, 9)}${f.cycle ?? '-'}`);
  }
  lines.push('');
  lines.push('How: scripts are tokenized (strings, templates, regexes and comments skipped) and scoped (parameters,');
  lines.push('var per function, let/const per block); a name counts as used where it is not a property or key and no');
  lines.push('local declaration hides it. A folder is the first folder under scripts/ (a file right under scripts/');
  lines.push('is a folder of its own name, helpers.js joins helpers/); data/ and index.html count as folders too.');
  lines.push('--json gives every figure with the places it comes from.');
  return lines.join('\n');
}
