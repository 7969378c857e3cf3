// How long the UDDF reader takes over a large export in Chromium, against
// the browser's XML parser alone on the same text.
//
//   node bench/uddf-parse.mjs [--dives 1000] [--runs 7]
//
// Generates an export just under the reader's size limit (20,971,520
// characters): about a thousand dives sampled every 2 s with depth and
// temperature, no-deco time on most samples, safety and deco stops, gas
// switches, sites and tanks. In one page it times parseUddf(text) and
// new DOMParser().parseFromString(text, 'application/xml') alone, in
// alternation, and prints the medians and their ratio. parseUddf includes
// that same parse, so the ratio is 1 plus the cost of the walk. The walk is
// also timed alone (the reader handed the already parsed document): a busy
// machine disturbs that figure far less than two multi-second parses.
import { openApp } from '../tests/browser/support.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const DIVES = arg('dives', 1000);
const RUNS = arg('runs', 7);
const LIMIT = 20 * 1024 * 1024;

// A dive of `seconds` sampled every 2 s: descent, a sinusoidal bottom, a
// safety stop at 5 m and the ascent.
function diveXml(n, seconds) {
  const out = [];
  const day = new Date(Date.UTC(2015, 0, 1) + n * 43200000).toISOString().slice(0, 19);
  out.push(`<dive id="d${n}"><informationbeforedive><divenumber>${n + 1}</divenumber><datetime>${day}</datetime>`,
    `<link ref="buddy1"/><link ref="s${n % 40}"/></informationbeforedive>`,
    `<tankdata><link ref="${n % 3 ? 'air' : 'ean32'}"/><tankvolume>0.0111</tankvolume>`,
    '<tankpressurebegin>20000000</tankpressurebegin><tankpressureend>5500000</tankpressureend></tankdata><samples>');
  const bottom = 12 + (n % 25);
  const stopAt = seconds - 240;
  for (let t = 0; t <= seconds; t += 2) {
    let d;
    if (t < 120) d = bottom * t / 120;
    else if (t < stopAt - 120) d = bottom + 2 * Math.sin(t / 90);
    else if (t < stopAt) d = 5 + (bottom - 5) * (stopAt - t) / 120;
    else if (t < seconds - 30) d = 5;
    else d = 5 * (seconds - t) / 30;
    let extra = '';
    if (t === 0) extra += `<switchmix ref="${n % 3 ? 'air' : 'ean32'}"/>`;
    if (t % 4 === 0) extra += `<nodecotime>${Math.max(0, 5400 - t * 2)}</nodecotime>`;
    if (t >= stopAt && t < seconds - 30 && t % 10 === 0) extra += '<decostop kind="safety" decodepth="5"/>';
    if (bottom > 30 && t > stopAt - 200 && t < stopAt - 160) extra += '<decostop kind="mandatory" decodepth="6"/>';
    out.push(`<waypoint><depth>${d.toFixed(2)}</depth><divetime>${t}</divetime>`,
      `<temperature>${(299.15 - d / 10).toFixed(2)}</temperature>${extra}</waypoint>`);
  }
  out.push(`</samples><informationafterdive><greatestdepth>${(bottom + 2).toFixed(2)}</greatestdepth>`,
    `<diveduration>${seconds}</diveduration></informationafterdive></dive>`);
  return out.join('');
}

function generate(count) {
  const head = ['<?xml version="1.0" encoding="UTF-8"?>',
    '<uddf xmlns="http://www.streit.cc/uddf/3.2/" version="3.2.0"><generator><name>Bench</name></generator>',
    '<diver><buddy id="buddy1"><personal><firstname>Ana</firstname></personal></buddy></diver><divesite>'];
  for (let s = 0; s < 40; s++) {
    head.push(`<site id="s${s}"><name>Site ${s}</name><geography><latitude>${(s / 7 - 3).toFixed(4)}</latitude>`,
      `<longitude>${(s * 3 + 100).toFixed(4)}</longitude></geography></site>`);
  }
  head.push('</divesite><gasdefinitions><mix id="air"><o2>0.21</o2></mix><mix id="ean32"><o2>0.32</o2></mix></gasdefinitions>',
    '<profiledata><repetitiongroup id="rg">');
  const tail = '</repetitiongroup></profiledata></uddf>';
  // Dive lengths chosen so `count` dives come to just under the limit.
  const probe = diveXml(0, 600).length / 600;
  const budget = LIMIT - head.join('').length - tail.length - 4096;
  const mean = Math.floor(budget * 0.97 / count / probe / 2) * 2;
  const parts = [];
  let size = head.join('').length + tail.length;
  for (let n = 0; n < count; n++) {
    const x = diveXml(n, Math.max(240, mean - 60 + (n % 7) * 20));
    if (size + x.length > LIMIT) break;
    parts.push(x);
    size += x.length;
  }
  return { text: head.join('') + parts.join('') + tail, dives: parts.length };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { text, dives } = generate(DIVES);
const app = await openApp({ storage: { 'orvane-welcome-seen': '1' } });
try {
  const { page } = app;
  await page.evaluate((t) => { window.__uddf = t; }, text);
  const r = await page.evaluate(async (runs) => {
    const t = window.__uddf;
    const settle = () => new Promise((res) => setTimeout(res, 100));
    const ours = [];
    const plain = [];
    let parsed = null;
    // One untimed round of each first, so neither pays for a cold start.
    parseUddf(t);
    new DOMParser().parseFromString(t, 'application/xml');
    for (let i = 0; i < runs; i++) {
      await settle();
      let t0 = performance.now();
      const doc = new DOMParser().parseFromString(t, 'application/xml');
      plain.push(performance.now() - t0);
      if (!doc.documentElement) throw new Error('no document');
      await settle();
      t0 = performance.now();
      parsed = parseUddf(t);
      ours.push(performance.now() - t0);
    }
    // The walk alone: the same call handed an already parsed document, so
    // the share of the reader's own work shows even on a busy machine.
    const walk = [];
    const ready = new DOMParser().parseFromString(t, 'application/xml');
    const Real = window.DOMParser;
    window.DOMParser = function () { return { parseFromString: () => ready }; };
    try {
      for (let i = 0; i < runs; i++) {
        await settle();
        const t0 = performance.now();
        parseUddf(t);
        walk.push(performance.now() - t0);
      }
    } finally {
      window.DOMParser = Real;
    }
    let kept = 0;
    let events = 0;
    for (const d of parsed.dives) { kept += d.waypoints.length; events += d.events.length; }
    return { ours, plain, walk, dives: parsed.dives.length, kept, events, chars: t.length };
  }, RUNS);
  const ours = median(r.ours);
  const plain = median(r.plain);
  const walk = median(r.walk);
  const pairs = median(r.ours.map((x, i) => x / r.plain[i]));
  console.log(`export: ${r.chars.toLocaleString('en')} characters (limit ${LIMIT.toLocaleString('en')}), ${dives} dives`);
  console.log(`parsed: ${r.dives} dives, ${r.kept.toLocaleString('en')} waypoints kept, ${r.events.toLocaleString('en')} events`);
  console.log(`parseUddf:           median ${ours.toFixed(1)} ms over ${RUNS} runs`);
  console.log(`DOMParser alone:     median ${plain.toFixed(1)} ms`);
  console.log(`walk alone (parsed document handed in): median ${walk.toFixed(1)} ms`);
  console.log(`ratio parseUddf / DOMParser: ${(ours / plain).toFixed(2)} (median of paired runs ${pairs.toFixed(2)};` +
    ` from the walk alone ${((plain + walk) / plain).toFixed(2)})`);
  if (app.errors.length) console.log('page errors:', app.errors.map((e) => e.message).join('; '));
} finally {
  await app.close();
}
