// A dive folder kept in memory behind a stand-in desktop bridge, and the
// page in folder mode over it: what the jsdom tests of reading, writing and
// importing share.
//
//   const { page, w, doc, folder, writes } = await folderPage({ files: { 'dive-001-reef.md': '---\n…' } });
//
// Options: files (name → text), seed (more local storage, e.g. 'orvane-dives'),
// failWrite(name) → true to refuse that write as the shell would, handlers
// (bridge commands to add or replace), beforeScripts (as loadPage's).
// `folder` is live: change it between reads; `writes` lists written names.
import { loadPage, makeBridge } from './harness.mjs';

export const FOLDER_MODE = {
  'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/dives', 'orvane-folder-name': 'dives',
};

export async function folderPage({ files = {}, seed = {}, failWrite = () => false, handlers = {}, beforeScripts } = {}) {
  const folder = { ...files };
  const writes = [];
  const nameOf = (path) => path.split('/').pop();
  const bridge = makeBridge({
    list_md_files: () => Object.entries(folder).filter(([n]) => n.endsWith('.md')).map(([name, content]) => ({ name, content })),
    read_text_file: ({ path }) => {
      if (!(nameOf(path) in folder)) throw 'No such file or directory (os error 2)';
      return folder[nameOf(path)];
    },
    write_text_file: ({ path, content }) => {
      if (failWrite(nameOf(path))) throw 'Permission denied (os error 13)';
      writes.push(nameOf(path));
      folder[nameOf(path)] = content;
      return null;
    },
    remove_file: ({ path }) => { delete folder[nameOf(path)]; return null; },
    ...handlers,
  });
  const page = await loadPage({ bridge, beforeScripts, localStorage: { ...FOLDER_MODE, ...seed } });
  // The start-up read of the folder.
  await page.window._folderReadChain;
  return { page, folder, writes, bridge, w: page.window, doc: page.document };
}
