// The built-in checks of `velmora --self-test`, run in the loaded page as the body of an
// async function, with `expectedVersion` (this build's version) as its argument. Answers a
// JSON text: [{name, ok, detail}]. The front end may add checks
// of its own through window.velmoraSelfTest() → Promise<[{name, ok, detail}]>.
const results = [];
const check = (name, ok, detail) =>
  results.push({ name: String(name), ok: !!ok, detail: detail === undefined ? '' : String(detail) });

check('the page is served from the app origin', location.href.startsWith('velmora://app/'), location.href);

const bridge = window.velmoraBridge;
const bridgeComplete =
  !!bridge && ['invoke', 'Channel', 'listen', 'mediaUrl'].every((k) => typeof bridge[k] === 'function');
check('the command bridge is present', bridgeComplete, typeof bridge);

if (bridgeComplete) {
  try {
    const version = await bridge.invoke('get_app_version', {});
    check('get_app_version answers through the bridge', version === expectedVersion, JSON.stringify(version));
  } catch (err) {
    check('get_app_version answers through the bridge', false, err);
  }
  try {
    const answer = await bridge.invoke('velmora_self_test_no_such_command', {});
    check('an unknown command is rejected', false, 'resolved with ' + JSON.stringify(answer));
  } catch (err) {
    check('an unknown command is rejected with a plain string', typeof err === 'string' && err.length > 0,
      typeof err + ': ' + err);
  }
}

// The policy travels as a response header; read it back and see it enforced.
try {
  const response = await fetch('/index.html');
  const policy = response.headers.get('content-security-policy') || '';
  check('pages carry the content-security policy', /default-src 'self'/.test(policy) && /img-src /.test(policy),
    policy || 'no header');
} catch (err) {
  check('pages carry the content-security policy', false, err);
}
let evalBlocked = false;
try {
  (0, eval)('1');
} catch (err) {
  evalBlocked = true;
}
check('the policy is enforced (eval is blocked)', evalBlocked);
const violated = await new Promise((resolve) => {
  const timer = setTimeout(() => resolve(null), 5000);
  document.addEventListener('securitypolicyviolation', (e) => {
    if (String(e.blockedURI).includes('velmora-self-test.invalid')) {
      clearTimeout(timer);
      resolve(e.violatedDirective || e.effectiveDirective);
    }
  });
  const probe = new Image();
  probe.src = 'https://velmora-self-test.invalid/probe.png';
});
check('images from other hosts are blocked', violated !== null && String(violated).startsWith('img-src'), violated);

if (typeof window.velmoraSelfTest === 'function') {
  try {
    const extra = await window.velmoraSelfTest();
    for (const r of Array.isArray(extra) ? extra : []) check(r && r.name, r && r.ok, r && r.detail);
  } catch (err) {
    check('the front end\'s own checks run', false, err && err.message ? err.message : err);
  }
}

return JSON.stringify(results);
