// Surface-interval calculator tests: the calculator's scripts (alone, or in the whole page)
// with the real WebAssembly decompression kit loaded through the page's own loader.
import { loadPage, loadScripts } from './harness.mjs';
import { DECO_MISSING, decoBinary, decoFactory } from './deco-runner.mjs';

export { DECO_MISSING };

const SCRIPTS = [
  'scripts/helpers.js', 'scripts/app/state.js', 'scripts/planner/deco-host.js',
  'scripts/planner/surface-plan.js', 'scripts/planner/surface-text.js', 'scripts/planner/surface-view.js', 'scripts/planner/surface-input.js',
];

// The kit stands where the page's script tag would put it, and is loaded once with its bytes
// (node has no fetch of files); later calls from the calculator get the same kit.
async function withKit(window) {
  window.createDecoKit = decoFactory();
  await window._decoKit({ wasmBinary: decoBinary() });
  return window;
}

/** Only the calculator's scripts: { window, kit, plan(dives, level) -> result }. */
export async function loadCalculator() {
  const window = await withKit(await loadScripts(SCRIPTS));
  const kit = await window._decoKit();
  return {
    window,
    kit,
    // Runs the chain over these dives ({ depth, time, gas?, entryTime? }) at a conservatism level.
    async plan(dives, level = 'standard') {
      window.localStorage.setItem('orvane-conservatism', level);
      window.eval('_planDives').splice(0, Infinity, ...dives.map((d, i) => ({
        seq: i + 1, gas: 'Air', entryTime: '', ...d,
      })));
      return window.planCalculateSurfacePlan();
    },
  };
}

/** The whole page with the kit ready and an empty #plan-surface in the Plan panel. */
export async function loadPlanPage(options = {}) {
  const page = await loadPage(options);
  await withKit(page.window);
  const doc = page.document;
  if (!doc.getElementById('plan-surface')) {
    const section = doc.createElement('section');
    section.id = 'plan-surface';
    section.className = 'plan-surface';
    doc.getElementById('panel-plan').appendChild(section);
  }
  page.window._renderSurfacePlan();
  page.surface = () => doc.getElementById('plan-surface');
  return page;
}
