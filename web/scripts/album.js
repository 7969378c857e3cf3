// The species album. For now it holds the two small helpers other views
// share; the album panel itself lands here later.

var ALBUM_IUCN_RANK = Object.freeze(Object.assign(Object.create(null), {
  CR: 5, EN: 4, VU: 3, NT: 2, LC: 1, DD: 0
}));

// Threat rank for sorting, highest first. Anything unranked (empty, the old
// "LR/nt", "NA", extinct categories) sorts after Data Deficient.
function _iucnRank(status) {
  var key = typeof status === 'string' ? status.trim() : '';
  return key in ALBUM_IUCN_RANK ? ALBUM_IUCN_RANK[key] : -1;
}

// Note fields left empty in the frontmatter arrive as an empty list, and
// hand-edited notes may hold text; both must read as "no coordinate".
function _parseCoord(value) {
  if (value === null || value === undefined || typeof value === 'boolean') return null;
  if (Array.isArray(value)) return null;
  var text = String(value).trim();
  if (!text) return null;
  var n = Number(text);
  return Number.isFinite(n) ? n : null;
}
