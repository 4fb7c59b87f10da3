#!/usr/bin/env bash
# The sanitizer soak: the bot plays the courses over and over in ONE process of a game built with
# AddressSanitizer and UndefinedBehaviorSanitizer, with the sound mixed on the loopback device, and
# any report (a bad access, undefined behaviour, a leak at exit) fails the run. Too long for ctest.
#   scripts/soak.sh                       (24 rounds of all 13 courses: 312 courses)
#   ROUNDS=2 COURSES=1-3 scripts/soak.sh  (a short one)
#   KEEP=1 scripts/soak.sh                (keep the run's files even when it passes)
#   HEAP_GROWTH_MB=0.5 scripts/soak.sh    (the heap's allowed growth over the run, default 1)
# Builds croquet into build-asan (BUILD_DIR), plays on a fresh data directory of its own (your
# saved game is left alone), checks the exit status and that every course's JSON line says
# "passed" or "finished", and prints the number of courses, the wall time and the heap in use at
# the start of each round. Growth there is memory held course after course, which no leak check
# at exit sees: more than HEAP_GROWTH_MB from the second round's start to the end fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
BUILD_DIR=${BUILD_DIR:-build-asan}
ROUNDS=${ROUNDS:-24}
COURSES=${COURSES:-all}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCROQUET_SANITIZE=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target croquet

work="$(mktemp -d "${TMPDIR:-/tmp}/croquet-soak.XXXXXX")"
passed=0
cleanup() {
  if [ "$passed" = 1 ] && [ -z "${KEEP:-}" ]; then rm -rf "$work"; else echo "soak: the run's files are in $work" >&2; fi
}
trap cleanup EXIT

# Every report stops the run with a stack. Leaks are looked for at exit; stack use after return
# matters for the routines (coroutine frames outlive the calls that start them).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:malloc_context_size=30:exitcode=99"
# No leak of a system library has needed hiding so far; one proven to be theirs goes into this
# file, each with the reason.
suppressions="$root/scripts/soak-leaks.supp"
if [ -f "$suppressions" ]; then export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=1"; fi
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1:exitcode=98"

echo "soak: $ROUNDS rounds of courses \"$COURSES\" in one process ($BUILD_DIR/app/croquet)"
start=$(date +%s.%N)
status=0
"$BUILD_DIR/app/croquet" --headless --autoplay "$COURSES" --rounds "$ROUNDS" --record-audio /dev/null \
  --data-dir "$work/data" >"$work/courses.jsonl" 2>"$work/stderr.txt" || status=$?
end=$(date +%s.%N)

python3 - "$work/courses.jsonl" "$work/stderr.txt" "$ROUNDS" "$status" "$start" "$end" "${HEAP_GROWTH_MB:-1}" <<'EOF'
import collections, json, re, sys

courses_path, stderr_path = sys.argv[1], sys.argv[2]
rounds, status, start, end, allowed_growth = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
problems = []
stderr = open(stderr_path, errors="replace").read().splitlines()
report = re.compile(r"ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer|Assertion '.*' failed")
reports = [i for i, l in enumerate(stderr) if report.search(l)]
if reports:
    problems.append("%d sanitizer report line(s), the first: %s" % (len(reports), stderr[reports[0]].strip()))
if status != 0:
    why = {99: " (AddressSanitizer or LeakSanitizer)", 98: " (UndefinedBehaviorSanitizer)", 3: " (the bot gave up)"}.get(status, "")
    if status > 128: why = " (signal %d%s)" % (status - 128, ", a failed library assertion" if status == 134 else "")
    problems.append("croquet exited with status %d%s" % (status, why))

played = collections.Counter()
lines = 0
for n, text in enumerate(open(courses_path, errors="replace").read().splitlines(), 1):
    try:
        line = json.loads(text)
    except ValueError:
        problems.append("line %d of the bot's output is not JSON: %s" % (n, text[:120]))
        continue
    lines += 1
    if line.get("result") not in ("passed", "finished"):
        problems.append("course %s (line %d) was %s" % (line.get("level"), n, line.get("result")))
    played[line.get("level")] += 1
short = sorted(str(level) for level, count in played.items() if count < rounds)
if not played:
    problems.append("the bot reported no course")
elif short:
    problems.append("played fewer than %d times: course %s" % (rounds, ", ".join(short)))

heap = [float(m.group(1)) for m in (re.search(r"heap in use ([0-9.]+) MB", l) for l in stderr) if m]
wall = end - start
print("soak: %d courses (%d different, %d rounds) in %.0f s wall time (%.1f s a course)" % (lines, len(played), rounds, wall, wall / max(lines, 1)))
if heap:
    print("soak: heap in use at each round's start and at the end, MB: " + " ".join("%.2f" % h for h in heap))
    # The first figure comes after a whole round: every course has been loaded once.
    if len(heap) >= 2 and heap[-1] - heap[0] > allowed_growth:
        problems.append("the heap grew by %.2f MB from the second round's start to the end (more than %.2f MB)" % (heap[-1] - heap[0], allowed_growth))
for p in problems:
    print("soak: FAILED: " + p, file=sys.stderr)
if reports:  # the first report with its stacks
    print("\n".join(stderr[reports[0]:reports[0] + 80]), file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
passed=1
echo "soak: passed (no sanitizer report, no leak)"
