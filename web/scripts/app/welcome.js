// First-run cards: the welcome card for a new diver and, on iPhone and iPad
// browsers, the hint to add the app to the home screen. Shown once each;
// nothing else depends on them.

'use strict';

function showWelcome() {
  var card = _el('welcome-overlay');
  if (!card || !card.hidden) return;
  card.hidden = false;
  _lockScroll();
  var btn = _el('welcome-start');
  if (btn) try { btn.focus(); } catch (e) { /* ignore */ }
}

function dismissWelcome() {
  try { window.localStorage.setItem('orvane-welcome-seen', '1'); } catch (e) { /* shown again next time */ }
  var card = _el('welcome-overlay');
  if (!card || card.hidden) return;
  card.hidden = true;
  _unlockScroll();
}

function _isIosBrowser() {
  var nav = window.navigator || {};
  var ua = nav.userAgent || '';
  var ios = /iphone|ipad|ipod/i.test(ua) || (nav.platform === 'MacIntel' && nav.maxTouchPoints > 1);
  if (!ios) return false;
  var standalone = nav.standalone === true;
  try { standalone = standalone || window.matchMedia('(display-mode: standalone)').matches; } catch (e) { /* ignore */ }
  return !standalone;
}

function maybeShowIosInstallCard() {
  var card = _el('ios-install-card');
  if (!card) return;
  var seen = false;
  try { seen = !!window.localStorage.getItem('orvane-ios-install-seen'); } catch (e) { seen = true; }
  card.hidden = isShell() || seen || !_isIosBrowser();
}

function dismissIosInstallCard() {
  try { window.localStorage.setItem('orvane-ios-install-seen', '1'); } catch (e) { /* ignore */ }
  var card = _el('ios-install-card');
  if (card) card.hidden = true;
}
