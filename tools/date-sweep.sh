#!/usr/bin/env bash
# Runs the date- and zone-sensitive test suites under many clocks and time
# zones, so a test (or the product) that only holds on some days is found by
# running it, not by reading it. Not part of the README's test command: a
# full sweep takes a few hours of CPU; run it after touching anything that
# reads "today", parses a date or groups by day, month or year.
#
#   bash tools/date-sweep.sh                 every date in every zone (jsdom suites)
#   bash tools/date-sweep.sh --quick         a dozen of the dates
#   bash tools/date-sweep.sh --browser       also the Chromium suites, on fewer dates
#   bash tools/date-sweep.sh --browser-only  only the Chromium suites
#   bash tools/date-sweep.sh --dates "27 28" the day suites at these readings only (0-based, in DATES)
#   bash tools/date-sweep.sh --jobs 2        runs at once (default: the number of cores)
#   bash tools/date-sweep.sh --zones "UTC Asia/Kolkata" --suites "stats history"
#
# Each run is `faketime -f "@DATE"` (the clock starts at DATE, read in the
# run's zone, and keeps moving) with TZ set to the zone. A failing run keeps
# its output under build/date-sweep/; the last line sums up every run.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build/date-sweep"
cd "$ROOT"

ZONES=(UTC Pacific/Auckland America/Los_Angeles Asia/Kolkata)

# Suites that read "today": every date in every zone.
DAY_SUITES=(planner-tides planner-moon planner-conditions surface-plan surface-plan-view
  update-check logform markdown footage-match profile-landing matching)
# Suites that group, parse or print dates the diver gave: every zone, a few dates.
ZONE_SUITES=(app history stats uddf helpers divefile album species share dive-queue
  note-merge footage-tag footage-boxes footage-sidecar autocomplete profile-sidecar)
# Chromium suites (with --browser): every zone, the browser dates.
BROWSER_SUITES=(planner logform history stats surface-plan profile-import)

# Local wall-clock times in the run's zone: month ends and starts, both sides
# of midnight, the leap day, the daylight-saving changes of Europe/Berlin,
# America/New_York and Pacific/Auckland, and the turns of the year.
DATES=(
  '2026-12-31 23:55:00' '2027-01-01 00:05:00' '2027-01-31 23:50:00' '2027-02-01 00:10:00'
  '2027-02-28 23:55:00' '2027-03-01 00:05:00' '2027-03-13 23:30:00' '2027-03-14 03:30:00'
  '2027-03-28 01:30:00' '2027-03-28 03:30:00' '2027-04-04 02:30:00' '2027-04-30 12:00:00'
  '2027-05-31 23:59:00' '2027-06-15 06:00:00' '2027-06-30 23:45:00' '2027-07-01 00:15:00'
  '2027-08-31 18:00:00' '2027-09-26 01:30:00' '2027-09-26 03:30:00' '2027-09-30 23:50:00'
  '2027-10-31 01:30:00' '2027-10-31 03:30:00' '2027-11-07 00:30:00' '2027-11-07 01:30:00'
  '2027-11-30 23:55:00' '2027-12-31 23:30:00' '2028-01-01 00:30:00' '2028-01-31 12:00:00'
  '2028-02-28 23:55:00' '2028-02-29 00:05:00' '2028-02-29 12:00:00' '2028-02-29 23:55:00'
  '2028-03-01 00:05:00' '2028-03-12 01:30:00' '2028-03-12 03:30:00' '2028-03-26 01:30:00'
  '2028-03-26 03:30:00' '2028-06-30 12:00:00' '2028-09-30 23:55:00' '2028-10-29 02:30:00'
  '2028-11-05 01:30:00' '2028-12-31 23:55:00'
)
QUICK_DATES=(0 4 5 9 19 25 26 28 29 31 32 41)
BROWSER_DATES=(0 5 9 26 29 32 41)
ZONE_DATES=(0 9 29 41)

quick=0; browser=0; web=1; jobs="$(nproc)"; zones_arg=''; suites_arg=''; dates_arg=''
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --browser) browser=1 ;;
    --browser-only) browser=1; web=0 ;;
    --dates) dates_arg="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --zones) zones_arg="$2"; shift ;;
    --suites) suites_arg="$2"; shift ;;
    *) echo "usage: tools/date-sweep.sh [--quick] [--browser|--browser-only] [--jobs N] [--dates \"N…\"] [--zones \"Z…\"] [--suites \"S…\"]" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$zones_arg" ] && read -r -a ZONES <<<"$zones_arg"

if ! command -v faketime >/dev/null; then
  echo "Installing faketime"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -o DPkg::Lock::Timeout=900 faketime >/dev/null
  else sudo apt-get install -y -o DPkg::Lock::Timeout=900 faketime >/dev/null; fi
fi
[ -d node_modules ] || npm ci --no-audit --no-fund

pick() { local i; for i in "$@"; do printf '%s\n' "${DATES[$i]}"; done; }
if [ -n "$dates_arg" ]; then
  read -r -a picked <<<"$dates_arg"
  for i in "${picked[@]}"; do
    [[ "$i" =~ ^[0-9]+$ ]] && [ "$i" -lt "${#DATES[@]}" ] || { echo "--dates: no reading $i (0-$((${#DATES[@]} - 1)))" >&2; exit 2; }
  done
  mapfile -t day_dates < <(pick "${picked[@]}")
elif [ "$quick" = 1 ]; then mapfile -t day_dates < <(pick "${QUICK_DATES[@]}")
else day_dates=("${DATES[@]}"); fi
mapfile -t zone_dates < <(pick "${ZONE_DATES[@]}")
mapfile -t browser_dates < <(pick "${BROWSER_DATES[@]}")

files() { local kind="$1"; shift; local s; for s in "$@"; do printf 'tests/%s/%s.test.mjs ' "$kind" "$s"; done; }
if [ -n "$suites_arg" ]; then
  read -r -a only <<<"$suites_arg"
  keep() { local s o; for s in "$@"; do for o in "${only[@]}"; do [ "$s" = "$o" ] && printf '%s ' "$s"; done; done; }
  read -r -a DAY_SUITES <<<"$(keep "${DAY_SUITES[@]}")"
  read -r -a ZONE_SUITES <<<"$(keep "${ZONE_SUITES[@]}")"
  read -r -a BROWSER_SUITES <<<"$(keep "${BROWSER_SUITES[@]}")"
fi

# One line per run: kind|zone|date|files. Zone suites first (few runs, and
# where a date read in the wrong zone shows), then date by date, every zone.
plan() {
  local z d
  if [ "$web" = 1 ] && [ -z "$dates_arg" ] && [ "${#ZONE_SUITES[@]}" -gt 0 ]; then
    for d in "${zone_dates[@]}"; do
      for z in "${ZONES[@]}"; do echo "web|$z|$d|$(files web "${ZONE_SUITES[@]}")"; done
    done
  fi
  if [ "$web" = 1 ] && [ "${#DAY_SUITES[@]}" -gt 0 ]; then
    for d in "${day_dates[@]}"; do
      for z in "${ZONES[@]}"; do echo "web|$z|$d|$(files web "${DAY_SUITES[@]}")"; done
    done
  fi
  if [ "$browser" = 1 ] && [ "${#BROWSER_SUITES[@]}" -gt 0 ]; then
    for d in "${browser_dates[@]}"; do
      for z in "${ZONES[@]}"; do echo "browser|$z|$d|$(files browser "${BROWSER_SUITES[@]}")"; done
    done
  fi
}

# Stopping the sweep stops every run it started.
trap 'trap - INT TERM; kill 0' INT TERM
rm -rf "$OUT"; mkdir -p "$OUT"
export OUT ROOT
run_one() {
  local kind zone date list log
  IFS='|' read -r kind zone date list <<<"$1"
  log="$OUT/$(printf '%s_%s_%s' "$kind" "${zone//\//-}" "${date// /T}" | tr ':' '-').log"
  # The browser suites hand faketime's "now" to Chromium (tests/browser/support.mjs).
  # shellcheck disable=SC2086
  if TZ="$zone" faketime -f "@$date" \
      node --test --test-concurrency=1 $list >"$log" 2>&1; then
    rm -f "$log"; echo "ok   $kind $zone $date"
  else
    echo "FAIL $kind $zone $date  ($(grep -c '^not ok' "$log") failing; ${log#"$ROOT"/})"
  fi
}
export -f run_one

total=$(plan | wc -l)
echo "Date sweep: $total runs, $jobs at a time; failing runs keep their output in ${OUT#"$ROOT"/}/"
plan | xargs -d '\n' -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} | tee "$OUT/summary.txt"
failed=$(grep -c '^FAIL' "$OUT/summary.txt")
echo "Date sweep: $total runs, $failed failed."
[ "$failed" -eq 0 ]
