// Small UDDF exports for tests, shaped like what dive-log programs write.

// A small UDDF export: one dive per entry, sampled every minute down to its
// depth and back. `start` is local wall-clock time, as most exporters write it.
export function uddf(dives, { sites = [], generator = 'TestLog 2' } = {}) {
  const samples = (d) => {
    const out = [];
    for (let t = 0; t <= d.secs; t += 60) {
      const depth = t === 0 || t >= d.secs ? 0 : Math.min(d.depth, (d.depth * Math.min(t, d.secs - t)) / 300);
      out.push(`<waypoint><divetime>${t}</divetime><depth>${depth.toFixed(1)}</depth><temperature>${299.15 - (depth > 10 ? 1 : 0)}</temperature></waypoint>`);
    }
    return out.join('');
  };
  const siteXml = sites.length ? '<divesite>' + sites.map((s) =>
    `<site id="${s.id}"><name>${s.name}</name><geography><latitude>${s.lat}</latitude><longitude>${s.lng}</longitude></geography></site>`).join('') + '</divesite>' : '';
  return `<?xml version="1.0" encoding="UTF-8"?><uddf xmlns="http://www.streit.cc/uddf/3.2/" version="3.2.0">` +
    `<generator><name>${generator}</name></generator>${siteXml}<profiledata><repetitiongroup>` +
    dives.map((d) => '<dive><informationbeforedive>' + (d.start ? `<datetime>${d.start}</datetime>` : '') +
      (d.site ? `<link ref="${d.site}"/>` : '') + (d.num ? `<divenumber>${d.num}</divenumber>` : '') +
      `</informationbeforedive><samples>${samples(d)}</samples><informationafterdive>` +
      `<greatestdepth>${d.depth}</greatestdepth><diveduration>${d.secs}</diveduration></informationafterdive></dive>`).join('') +
    '</repetitiongroup></profiledata></uddf>';
}
