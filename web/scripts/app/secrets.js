// One named secret (a key the diver types for an outside service): in the
// desktop shell it lives in the desktop keyring, reached through a pair of
// native commands; a plain browser has no credential store, so there it is
// kept in local storage under the key the caller names. In the shell the
// value never touches local storage, and no path here logs or shows it.

'use strict';

function _secretInKeyring() {
  return isDesktopShell();
}

// Resolves with the stored text, '' when there is none. A keyring failure
// rejects with the shell's plain error text.
function _secretRead(name, storageKey) {
  if (_secretInKeyring()) {
    return _bridgeInvoke('secret_read', { name: name }).then(function (v) {
      return typeof v === 'string' ? v : '';
    });
  }
  return Promise.resolve(_prefGet(storageKey) || '');
}

// An empty value deletes the secret.
function _secretStore(name, storageKey, value) {
  var text = typeof value === 'string' ? value : '';
  if (_secretInKeyring()) {
    return _bridgeInvoke('secret_store', { name: name, value: text }).then(function () { return null; });
  }
  try {
    if (text) window.localStorage.setItem(storageKey, text);
    else window.localStorage.removeItem(storageKey);
  } catch (e) {
    return Promise.reject('This browser would not keep the key.');
  }
  return Promise.resolve(null);
}

// The text of a keyring failure, safe for a toast: should the value itself
// ever be echoed back in it, the whole text is dropped.
function _secretErrorText(error, value) {
  var text = _errorText(error);
  if (!text || (value && text.indexOf(value) >= 0)) return 'The desktop keyring did not answer.';
  return text;
}
