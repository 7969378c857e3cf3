#!/usr/bin/env python3
"""Assemble the front end's build output: web/ plus the vendored third-party files
(fonts, map library, zip library) plus any extra folders (WebAssembly modules).

usage: build_web.py OUT_DIR [--extra SRC_DIR:PREFIX ...]

The same output is what the desktop shell embeds and what browser tests serve, so both
hosts see exactly the same files.
"""
import argparse
import glob
import os
import shutil
import sys

from offline_cache import OfflineCacheError, write_offline_cache

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODE_MODULES = os.path.join(ROOT, "node_modules")

FONT_FAMILIES = ["figtree", "literata", "young-serif"]
FONT_SUBSETS = ["latin", "latin-ext"]


def fail(message):
    sys.stderr.write("build_web: " + message + "\n")
    sys.exit(1)


def copy(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)


def vendor_fonts(out):
    for family in FONT_FAMILIES:
        pkg = os.path.join(NODE_MODULES, "@fontsource", family)
        if not os.path.isdir(pkg):
            fail(f"missing npm package @fontsource/{family}: run 'npm ci' first")
        found = 0
        for subset in FONT_SUBSETS:
            for f in sorted(glob.glob(os.path.join(pkg, "files", f"{family}-{subset}-*.woff2"))):
                copy(f, os.path.join(out, "fonts", family, os.path.basename(f)))
                found += 1
        if not found:
            fail(f"no woff2 files in @fontsource/{family}")
        copy(os.path.join(pkg, "LICENSE"), os.path.join(out, "fonts", family, "LICENSE"))


def vendor_leaflet(out):
    dist = os.path.join(NODE_MODULES, "leaflet", "dist")
    if not os.path.isdir(dist):
        fail("missing npm package leaflet: run 'npm ci' first")
    dst = os.path.join(out, "vendor", "leaflet")
    for name in ["leaflet.js", "leaflet.css"]:
        copy(os.path.join(dist, name), os.path.join(dst, name))
    for f in sorted(glob.glob(os.path.join(dist, "images", "*"))):
        copy(f, os.path.join(dst, "images", os.path.basename(f)))
    copy(os.path.join(NODE_MODULES, "leaflet", "LICENSE"), os.path.join(dst, "LICENSE"))


def vendor_fflate(out):
    pkg = os.path.join(NODE_MODULES, "fflate")
    if not os.path.isdir(pkg):
        fail("missing npm package fflate: run 'npm ci' first")
    dst = os.path.join(out, "vendor", "fflate")
    # The browser build, which defines the global `fflate`.
    copy(os.path.join(pkg, "umd", "index.js"), os.path.join(dst, "fflate.js"))
    copy(os.path.join(pkg, "LICENSE"), os.path.join(dst, "LICENSE"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--extra", action="append", default=[])
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    if os.path.isdir(out):
        shutil.rmtree(out)
    shutil.copytree(os.path.join(ROOT, "web"), out,
                    ignore=shutil.ignore_patterns(".*", "*~", "*.swp"))
    for name in ["LICENSE.md", "THIRD-PARTY-NOTICES.txt"]:
        src = os.path.join(ROOT, name)
        if os.path.isfile(src):
            copy(src, os.path.join(out, name))
    vendor_fonts(out)
    vendor_leaflet(out)
    vendor_fflate(out)
    for extra in args.extra:
        src, _, prefix = extra.partition(":")
        if not os.path.isdir(src):
            continue
        for dirpath, _, files in os.walk(src):
            for f in files:
                rel = os.path.relpath(os.path.join(dirpath, f), src)
                copy(os.path.join(dirpath, f), os.path.join(out, prefix, rel))
    # Last, once every file is in place: the offline cache lists what was emitted.
    try:
        write_offline_cache(out)
    except OfflineCacheError as e:
        fail(str(e))


if __name__ == "__main__":
    main()
