// Small dive notes for the vault tests, in the note format's own layout.
export function diveNote(num, site, { type = 'dive', extra = '', date } = {}) {
  const head = type === null ? '' : `type: ${type}\n`;
  const day = date ?? `2024-05-${String((num % 28) + 1).padStart(2, '0')}`;
  return `---\n${head}uid: dl_n${num}x\ndive_number: ${num}\ndate: ${day}\nsite: "${site}"\n${extra}---\n\n# Dive ${num} \u2014 ${site}\n`;
}

export function noteName(num, slug) {
  return `dive-${String(num).padStart(3, '0')}-${slug}.md`;
}
