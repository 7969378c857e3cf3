// Playback proxies: one batch turns every original in a chosen folder into a
// smaller H.264 copy in its proxies/ folder, which playback then prefers. The
// desktop shell does the encoding (run_transcode, one ffmpeg at a time) and
// reports each file's progress as transcode:progress events; this file asks
// for the folder, shows the batch in a small panel and lets the diver stop it.
//
// The panel hangs off the page itself, not off any view, so it stays in sight
// and cancellable wherever the diver goes while the batch runs.

'use strict';

// How long the finished panel stays before it hides itself.
var TRANSCODE_HIDE_MS = 6000;
// How many of the files that got no proxy the finished panel names.
var TRANSCODE_PROBLEMS_SHOWN = 5;

var _tcRunning = false;
var _tcHideTimer = null;

function _tcInvoke(name, args) {
  return Promise.resolve().then(function () { return window.velmoraBridge.invoke(name, args); });
}

function _tcPlural(n, one, many) {
  return n + ' ' + (n === 1 ? one : many);
}

// Share of the whole batch done, 0..100: the files before this one, plus this
// one's own fraction.
function _tcOverall(p) {
  var total = Number(p && p.total) || 0;
  if (total <= 0) return 0;
  var index = Number(p.index) || 0;
  var pct = Number(p.pct) || 0;
  return Math.max(0, Math.min(100, ((index - 1) + pct) / total * 100));
}

// The finished panel's line for a batch that ran (to its end or to a cancel).
function _tcSummaryText(summary, cancelled) {
  var done = Number(summary && summary.done) || 0;
  if (cancelled) return '\u2715 Stopped after ' + _tcPlural(done, 'proxy', 'proxies');
  var text = '\u2713 ' + _tcPlural(done, 'proxy', 'proxies') + ' written';
  var skipped = Number(summary.skipped) || 0;
  var errors = Number(summary.errors) || 0;
  if (skipped) text += ', ' + skipped + ' skipped';
  if (errors) text += ', ' + errors + ' failed';
  return text;
}

// The files that got no proxy and why (a link, a pipe, a name the shell cannot use, a
// failed encode), one line each under the summary; a long list ends with how many more.
function _tcProblemsHtml(summary) {
  var list = summary && Array.isArray(summary.problems) ? summary.problems : [];
  if (!list.length) return '';
  var items = list.slice(0, TRANSCODE_PROBLEMS_SHOWN).map(function (p) {
    return '<li><span class="tc-problem-name">' + esc(p && p.name) + '</span> \u2014 ' + esc(p && p.reason) + '</li>';
  });
  if (list.length > TRANSCODE_PROBLEMS_SHOWN) {
    items.push('<li>\u2026 and ' + (list.length - TRANSCODE_PROBLEMS_SHOWN) + ' more</li>');
  }
  return '<ul class="tc-problems">' + items.join('') + '</ul>';
}

function _tcWidget() {
  return document.getElementById('transcode-widget');
}

// A fresh panel in its starting state, replacing one still showing a result.
function _tcOpenWidget(onCancel) {
  if (_tcHideTimer) clearTimeout(_tcHideTimer);
  _tcHideTimer = null;
  var old = _tcWidget();
  if (old) old.remove();
  var box = document.createElement('div');
  box.id = 'transcode-widget';
  box.className = 'tc-widget';
  box.setAttribute('role', 'status');
  box.setAttribute('aria-live', 'polite');
  box.innerHTML =
    '<div class="tc-head">' +
      '<span class="tc-title">Generating proxies\u2026</span>' +
      '<button type="button" class="tc-cancel" title="Cancel batch" aria-label="Cancel batch">\u2715</button>' +
    '</div>' +
    '<p class="tc-line">Starting\u2026</p>' +
    '<div class="tc-meter">' +
      '<div class="tc-bar" role="progressbar" aria-label="Proxy batch" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0">' +
        '<div class="tc-fill" style="width: 0%"></div>' +
      '</div>' +
      '<span class="tc-pct">0%</span>' +
    '</div>';
  box.querySelector('.tc-cancel').addEventListener('click', onCancel);
  document.body.appendChild(box);
  return box;
}

function _tcSetBar(box, overall) {
  box.querySelector('.tc-fill').style.width = overall.toFixed(1) + '%';
  box.querySelector('.tc-bar').setAttribute('aria-valuenow', String(Math.round(overall)));
  box.querySelector('.tc-pct').textContent = Math.round(overall) + '%';
}

function _tcShowProgress(box, p) {
  box.querySelector('.tc-line').innerHTML =
    'File ' + esc(p.index) + ' of ' + esc(p.total) + ' \u00b7 ' + esc(p.name);
  _tcSetBar(box, _tcOverall(p));
}

// The panel's last state: "Done", "Cancelled" or "Failed" with the reason, and the
// files that got no proxy (`problemsHtml`); then it hides itself.
function _tcFinish(box, title, line, full, problemsHtml) {
  box.classList.add(title === 'Failed' ? 'is-failed' : 'is-finished');
  box.querySelector('.tc-title').textContent = title;
  box.querySelector('.tc-line').innerHTML = esc(line);
  if (problemsHtml) box.querySelector('.tc-line').insertAdjacentHTML('afterend', problemsHtml);
  var cancel = box.querySelector('.tc-cancel');
  if (cancel) cancel.remove();
  if (full) _tcSetBar(box, 100);
  _tcHideTimer = setTimeout(function () {
    _tcHideTimer = null;
    box.remove();
  }, TRANSCODE_HIDE_MS);
}

// The batch action (desktop shell only): pick the originals folder, encode its
// videos into proxies, show how it goes. Resolves when the batch is over.
function transcodeProxies() {
  if (_tcRunning || !isDesktopShell()) return Promise.resolve();
  _tcRunning = true;
  var cancelRequested = false;
  var unlisten = null;
  var box = null;
  return _tcInvoke('pick_video_folder')
    .then(function (folder) {
      if (!folder) return;
      box = _tcOpenWidget(function () {
        cancelRequested = true;
        var button = box.querySelector('.tc-cancel');
        button.textContent = 'Cancelling\u2026';
        button.disabled = true;
        _tcInvoke('cancel_transcode').catch(function () {});
      });
      unlisten = window.velmoraBridge.listen('transcode:progress', function (e) {
        if (e && e.payload) _tcShowProgress(box, e.payload);
      });
      return _tcInvoke('run_transcode', { folder: folder }).then(
        function (summary) {
          var problems = _tcProblemsHtml(summary);
          if (cancelRequested) _tcFinish(box, 'Cancelled', _tcSummaryText(summary, true), false, problems);
          else _tcFinish(box, 'Done', _tcSummaryText(summary, false), true, problems);
        },
        function (err) {
          // Nothing was encoded: the batch never got going, and says why.
          _tcFinish(box, 'Failed', typeof err === 'string' ? err : String((err && err.message) || err), false);
        });
    })
    .catch(function (err) {
      // The folder dialog itself failed.
      showToast(typeof err === 'string' ? err : String((err && err.message) || err), { variant: 'error' });
    })
    .then(function () {
      if (unlisten) unlisten();
      _tcRunning = false;
    });
}

// The batch is offered only where there is an encoder to run it.
(function _tcShowControl() {
  var button = document.getElementById('tc-proxies-btn');
  if (button) button.hidden = !isDesktopShell();
})();
