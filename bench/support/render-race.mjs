// Drawing a view against a baseline of plain elements carrying the same text, in one page.
// Each run, after a pause for idle work to settle, times three things with the layout they
// force: the view's first screen (`draw`), the view drawn whole (`draw` then `finish`, the
// part it would otherwise leave for later), and one plain <div> per item of the same text
// put into the same root. Answers the three lists of times in ms and the item count.
export async function raceRender(page, { root, items, draw, finish, runs }) {
  return page.evaluate(async ({ root: rootId, items: itemSel, draw: drawName, finish: finishName, runs: n }) => {
    const rootEl = document.getElementById(rootId);
    const drawView = () => window[drawName]();
    const finishView = () => window[finishName]();
    finishView();
    const texts = [...rootEl.querySelectorAll(itemSel)].map((c) => c.textContent);
    const settle = () => new Promise((r) => setTimeout(r, 150));
    const first = [];
    const whole = [];
    const plain = [];
    for (let i = 0; i < n; i++) {
      await settle();
      let t0 = performance.now();
      drawView();
      void document.body.offsetHeight;
      first.push(performance.now() - t0);
      finishView();
      void document.body.offsetHeight;

      await settle();
      t0 = performance.now();
      drawView();
      finishView();
      void document.body.offsetHeight;
      whole.push(performance.now() - t0);

      await settle();
      t0 = performance.now();
      const frag = document.createDocumentFragment();
      for (const t of texts) {
        const div = document.createElement('div');
        div.textContent = t;
        frag.appendChild(div);
      }
      rootEl.textContent = '';
      rootEl.appendChild(frag);
      void document.body.offsetHeight;
      plain.push(performance.now() - t0);
    }
    drawView();
    finishView();
    return { first, whole, plain, items: texts.length };
  }, { root, items, draw, finish, runs });
}
