#!/usr/bin/env bash
# One entry point for a newcomer and for CI:
#   tools/dev.sh start   install what is missing, build, start Velmora
#   tools/dev.sh test    install what is missing, build, run every test
#   tools/dev.sh build   install what is missing and build only
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
cd "$ROOT"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev nlohmann-json3-dev zlib1g-dev libglib2.0-dev
  libgtest-dev
  # the desktop keyring for secrets the user types (tide and vault keys)
  libsecret-1-dev
  # the dive-computer engine's and decompression kit's WebAssembly builds
  emscripten
  # WebKitGTK's media stack, so <video> plays H.264/AAC
  gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-gl
  # tests: a virtual display, the WebDriver for the shell window, Chromium, ffmpeg, D-Bus
  xvfb xauth webkit2gtk-driver chromium chromium-driver ffmpeg dbus dbus-x11
  gnome-keyring libsecret-tools
  # zip archives made by sharing and export are checked with the standard tool
  unzip
  fonts-dejavu-core
  # species groups without a photo show their emoji
  fonts-noto-color-emoji
)

log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "Installing ${missing[*]}"
    as_root apt-get update -o DPkg::Lock::Timeout=900
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o DPkg::Lock::Timeout=900 "${missing[@]}"
  fi
  if ! command -v npm >/dev/null; then
    # Debian's own Node.js; a machine that already has Node.js (with its npm) keeps it.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o DPkg::Lock::Timeout=900 nodejs npm
  fi
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    log "Installing npm packages"
    npm ci --no-audit --no-fund
  fi
}

build() {
  log "Building"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD"
}

run_tests() {
  local failed=()
  log "Native unit tests"
  ctest --test-dir "$BUILD" --output-on-failure -j2 || failed+=(native)
  log "Front-end unit tests"
  node --test tests/web/ || failed+=(web)
  log "Browser tests (Chromium)"
  node --test --test-concurrency=1 tests/browser/ || failed+=(browser)
  log "Desktop shell tests (WebKitGTK under Xvfb)"
  VELMORA_BIN="$BUILD/velmora" xvfb-run -a -s "-screen 0 1280x900x24" \
    node --test --test-concurrency=1 tests/shell/ || failed+=(shell)
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    return 1
  fi
  echo "All test suites passed."
}

case "${1:-start}" in
  start)
    install_deps
    build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display: starting Velmora on a virtual display (xvfb-run)."
      exec xvfb-run -a -s "-screen 0 1280x900x24" "$BUILD/velmora" "${@:2}"
    fi
    exec "$BUILD/velmora" "${@:2}"
    ;;
  build) install_deps; build ;;
  test) install_deps; build; run_tests ;;
  *) echo "usage: tools/dev.sh start|test|build" >&2; exit 2 ;;
esac
