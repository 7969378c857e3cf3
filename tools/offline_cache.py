#!/usr/bin/env python3
"""Write the offline cache's file lists and name into a built front end's sw.js.

usage: offline_cache.py OUT_DIR   (build_web.py calls write_offline_cache itself)

The lists come from what the build actually emitted, so a new script, style sheet,
vendored library or WebAssembly module is cached without touching this file:

  critical  "/" (the page), the manifest, the icons, every style sheet and script of
            index.html in page order, the endpoints file, every vendored library file,
            the WebAssembly modules with their loaders, and the fonts the style sheets use
  deferred  fonts of the reading face (the page falls back to a system serif while they
            are missing), the notices and the licence

The cache name is "orvane-v" and a number taken from a hash of every cached file's path
and bytes, so any change to a cached file gives the cache a new name.
"""
import hashlib
import html.parser
import json
import os
import posixpath
import re
import sys

MARKER = "/* offline-cache-lists */"
CACHE_PREFIX = "orvane-v"
# Fonts the page can do without for a while: it falls back to a system face.
DEFERRED_FONT_DIRS = ("fonts/literata/",)
DEFERRED_FILES = ("THIRD-PARTY-NOTICES.txt", "LICENSE.md")
# Vendored packages carry their licences beside the code; the page never asks for them.
VENDOR_SKIP = re.compile(r"(^|/)(LICEN[CS]E|NOTICE|README|CHANGELOG)[^/]*$|\.(md|txt|map)$", re.I)
CSS_URL = re.compile(r"url\(\s*(['\"]?)([^'\")]+)\1\s*\)")


class OfflineCacheError(Exception):
    pass


class _PageAssets(html.parser.HTMLParser):
    """Style sheets and scripts of index.html, in document order."""

    def __init__(self):
        super().__init__()
        self.styles, self.scripts = [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "link" and "stylesheet" in (a.get("rel") or "").split() and a.get("href"):
            self.styles.append(a["href"])
        elif tag == "script" and a.get("src"):
            self.scripts.append(a["src"])


def _local(ref, base="index.html"):
    """A reference from file `base` as a path under the output root, or None."""
    ref = ref.split("#")[0].split("?")[0]
    if not ref or re.match(r"^[a-z][a-z0-9+.-]*:", ref, re.I) or ref.startswith("//"):
        return None
    if ref.startswith("/"):
        joined = posixpath.normpath(ref.lstrip("/"))
    else:
        joined = posixpath.normpath(posixpath.join(posixpath.dirname(base), ref))
    return None if joined.startswith("..") else joined


def _walk(out, sub):
    found = []
    top = os.path.join(out, sub)
    for dirpath, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            found.append(os.path.relpath(os.path.join(dirpath, f), out).replace(os.sep, "/"))
    return found


def file_lists(out):
    """(critical, deferred): site paths ("/..."), each file once, "/" first."""
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        page = _PageAssets()
        page.feed(f.read())
    order_file = os.path.join(out, "scripts", "order.json")
    ordered = []
    if os.path.isfile(order_file):
        with open(order_file, encoding="utf-8") as f:
            ordered = [name for slot in json.load(f)["slots"] for name in slot["files"]]

    critical = ["manifest.json"]
    critical += sorted(n for n in os.listdir(out) if re.match(r"^(favicon-.*|apple-touch-icon.*)\.png$", n))
    critical += [p for p in _walk(out, "images")]
    styles = [p for p in (_local(h) for h in page.styles) if p]
    critical += styles
    critical += [p for p in (_local(s) for s in page.scripts) if p] + ordered
    critical.append("endpoints.json")
    vendor = [p for p in _walk(out, "vendor") if not VENDOR_SKIP.search(p)]
    critical += vendor
    critical += [p for p in _walk(out, "wasm") if p.endswith((".js", ".wasm"))]

    deferred = []
    for sheet in styles + [p for p in vendor if p.endswith(".css")]:
        with open(os.path.join(out, sheet), encoding="utf-8") as f:
            text = f.read()
        for _, ref in CSS_URL.findall(text):
            target = _local(ref, sheet)
            if not target:
                continue
            if not os.path.isfile(os.path.join(out, target)):
                sys.stderr.write(f"offline_cache: {sheet} names {ref}, which the build does not emit\n")
                continue
            (deferred if target.startswith(DEFERRED_FONT_DIRS) else critical).append(target)
    deferred += [n for n in DEFERRED_FILES if os.path.isfile(os.path.join(out, n))]

    def unique(paths, taken):
        result = []
        for p in paths:
            # The page is kept only under "/".
            if p == "index.html" or p in taken:
                continue
            taken.add(p)
            result.append("/" + p)
        return result

    taken = set()
    critical = ["/"] + unique(critical, taken)
    deferred = unique(deferred, taken)
    for p in critical[1:] + deferred:
        if not os.path.isfile(os.path.join(out, p[1:])):
            raise OfflineCacheError(f"{p} is listed for the offline cache but the build has no such file")
    return critical, deferred


def cache_name(out, paths):
    digest = hashlib.sha256()
    for p in paths:
        name = "index.html" if p == "/" else p[1:]
        with open(os.path.join(out, name), "rb") as f:
            data = f.read()
        digest.update(p.encode("utf-8") + b"\0" + str(len(data)).encode("ascii") + b"\0" + data)
    return CACHE_PREFIX + str(int(digest.hexdigest()[:8], 16))


def write_offline_cache(out):
    """Fills the lists into OUT/sw.js; answers (critical, deferred, name)."""
    critical, deferred = file_lists(out)
    name = cache_name(out, critical + deferred)
    sw = os.path.join(out, "sw.js")
    with open(sw, encoding="utf-8") as f:
        text = f.read()
    if text.count(MARKER) != 1:
        raise OfflineCacheError("sw.js must hold the marker " + MARKER + " exactly once")
    lists = (
        "const SHELL_CRITICAL = " + json.dumps(critical, indent=2) + ";\n"
        "const SHELL_DEFERRED = " + json.dumps(deferred, indent=2) + ";\n"
        "const CACHE_NAME = " + json.dumps(name) + ";"
    )
    with open(sw, "w", encoding="utf-8") as f:
        f.write(text.replace(MARKER, lists))
    return critical, deferred, name


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        _, _, written = write_offline_cache(os.path.abspath(sys.argv[1]))
    except OfflineCacheError as e:
        sys.exit("offline_cache: " + str(e))
    print(written)
