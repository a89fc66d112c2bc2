#!/usr/bin/env bash
# Every benchmark once, and one table of their figures beside their goals (Markdown, ready for the
# README), headed by the machine and its load. Builds the bench preset (and the demo build for the road
# benchmark); installs nginx when it is missing, which serves the downloads from 127.0.0.1 with a
# temporary configuration and root. With a fresh cache of Qt for Windows (scripts/build-windows-deps.sh)
# it also times the Windows program's start under Wine (bench/windows_start.sh).
#
# Usage: bench/run.sh [--quick]
#   --quick  shorter runs for a try-out (256 MiB downloads, 5 s outage, fewer rounds); the default run
#            measures what the goals name (a 1 GiB download, a 30 s outage).
# BENCH_BUILD (default build/bench) and DEMO_BUILD (default build/demo) name the build folders. The road
# benchmark needs port 8765 (the demo vendor's); while another program holds it the script waits.
# Each benchmark's whole output stays in $BENCH_BUILD/bench-logs.
set -euo pipefail
cd "$(dirname "$0")/.."

QUICK=0
case "${1:-}" in
  --quick) QUICK=1 ;;
  "") ;;
  *) echo "usage: bench/run.sh [--quick]" >&2; exit 2 ;;
esac
B=${BENCH_BUILD:-build/bench}
D=${DEMO_BUILD:-build/demo}
if ((QUICK)); then
  SIZE_MIB=256 ROUNDS=4 OUTAGE=5 WINDOW_SECONDS=10 START_RUNS=7 ROAD_RUNS=5
else
  SIZE_MIB=1024 ROUNDS=6 OUTAGE=30 WINDOW_SECONDS=30 START_RUNS=21 ROAD_RUNS=15
fi

./scripts/install-deps.sh
# nginx is the benchmark's alone, so it is not among the test command's packages. On a machine with
# an init system its package starts the default site; the benchmark runs its own instance beside it.
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$NGINX" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx
  NGINX=$(command -v nginx || echo /usr/sbin/nginx)
fi

cmake --preset bench -B "$B" >/dev/null
cmake --build "$B" --target downloader_bench idle_retry_bench analytics_bench cobranding_bench \
  window_bench minimal_window minimal_window_curl vendor_load_sim marks_bench >/dev/null
BIN=$B/bench
LOGS=$B/bench-logs
rm -rf "$LOGS" && mkdir -p "$LOGS"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

ROWS=()
FAILED=0
# row FIGURE MEASURED GOAL MET
row() { ROWS+=("| $1 | $2 | $3 | $4 |"); }
failed_row() { row "$1" "failed: see $2" "$3" "no"; FAILED=1; }
# met VALUE OP LIMIT: "yes" or "no"
met() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
  ok = (op == "<") ? v < l : (op == "<=") ? v <= l : (op == ">=") ? v >= l : v > l
  print ok ? "yes" : "no" }'; }
# field NAME LINE: the value of NAME=value in LINE
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# The download figure: the ratio of total times, the median throughputs, and each order's median ratio.
measured_download() {
  echo "$(field ratio "$1") ($(field ours_mib_s "$1") / $(field curl_mib_s "$1") MiB/s); $(field ours_first "$1") when ours goes first, $(field curl_first "$1") when curl does"
}
port_busy() { ss -Hltn "sport = :$1" | grep -q .; }
step() { echo "== $* ($(date -u +%H:%M:%S), load $(cut -d' ' -f1-3 /proc/loadavg))" >&2; }

MACHINE="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(free -m | awk '/^Mem:/ {printf "%.1f", $2 / 1024}') GiB,\
 $(uname -sr), $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# -- Downloads: the server in the downloader's process, then nginx on loopback.
step "download against curl, server in the process"
if "$BIN/downloader_bench" --size_mib="$SIZE_MIB" --rounds="$ROUNDS" >"$LOGS/download-inprocess.log" 2>&1; then
  r=$(grep '^result ' "$LOGS/download-inprocess.log") || true
  row "Download throughput / curl command line, ${SIZE_MIB} MiB from a server in the process (cpp-httplib), $ROUNDS rounds" \
    "$(measured_download "$r")" "≥ 1.0" "$(met "$(field ratio "$r")" '>=' 1.0)"
else
  failed_row "Download throughput / curl, server in the process" "$LOGS/download-inprocess.log" "≥ 1.0"
fi

step "download against curl, nginx"
mkdir -p "$WORK/www" "$WORK/nginx/logs"
chmod 755 "$WORK" "$WORK/www"
truncate -s "${SIZE_MIB}M" "$WORK/www/file.bin"
chmod 644 "$WORK/www/file.bin"
PORT=$((20000 + RANDOM % 20000))
while port_busy "$PORT"; do PORT=$((20000 + RANDOM % 20000)); done
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    # The downloader posts an empty form, which the static module refuses (405): serve the file as to a GET.
    error_page 405 =200 \$uri;
  }
}
EOF
"$NGINX" -e "$WORK/nginx/logs/error.log" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>"$LOGS/nginx.log" &
PIDS+=($!)
NGINX_PID=$!
until curl -sf -o /dev/null --data '' "http://127.0.0.1:$PORT/file.bin" -r 0-0; do
  kill -0 "$NGINX_PID" 2>/dev/null || { cat "$LOGS/nginx.log" "$WORK/nginx/logs/error.log" >&2; exit 1; }
  sleep 0.1
done
NGINX_VERSION=$("$NGINX" -v 2>&1 | sed 's/.*\///')
if "$BIN/downloader_bench" --size_mib="$SIZE_MIB" --rounds="$ROUNDS" --url="http://127.0.0.1:$PORT/file.bin" \
  >"$LOGS/download-nginx.log" 2>&1; then
  r=$(grep '^result ' "$LOGS/download-nginx.log") || true
  row "Download throughput / curl command line, ${SIZE_MIB} MiB file from nginx $NGINX_VERSION, $ROUNDS rounds" \
    "$(measured_download "$r")" "≥ 1.0" "$(met "$(field ratio "$r")" '>=' 1.0)"
  row "Peak RSS of the downloading process, ${SIZE_MIB} MiB downloads from nginx" "$(field peak_rss_mib "$r") MiB" \
    "< 64 MiB" "$(met "$(field peak_rss_mib "$r")" '<' 64)"
else
  failed_row "Download throughput / curl, nginx; peak RSS" "$LOGS/download-nginx.log" "≥ 1.0; < 64 MiB"
fi
kill "$NGINX_PID" 2>/dev/null || true

# -- A refused connection waited out by the requester, then by the downloader.
step "CPU during a ${OUTAGE} s outage"
if "$BIN/idle_retry_bench" --timeout="$OUTAGE" >"$LOGS/idle-retry.log" 2>&1; then
  for who in TRequester TDownloader; do
    line=$(grep "^$who " "$LOGS/idle-retry.log") || true
    wall=$(sed -n 's/.*wall \([0-9.]*\) s.*/\1/p' <<<"$line")
    share=$(sed -n 's/.* \([0-9.]*\) % of one core.*/\1/p' <<<"$line")
    row "CPU during a ${OUTAGE} s outage (connection refused), $who (${wall} s)" "$share % of one core" "< 5 %" \
      "$(met "$share" '<' 5)"
  done
else
  failed_row "CPU during a ${OUTAGE} s outage" "$LOGS/idle-retry.log" "< 5 %"
fi

# ==== Retries in an outage: the vendor-load simulation, and the real requester's attempts =============
step "vendor-load simulation; the real requester's attempts in a ${OUTAGE} s outage"
if "$BIN/vendor_load_sim" --installers=10000 --outage=30,300 >"$LOGS/vendor-load.log" 2>"$LOGS/vendor-load.result"; then
  per=$(sed -n 's/^result schedule=backoff, last attempt.*outage_s=30 requests_per_installer=\([0-9.]*\) max_per_installer=\([0-9]*\).*/\1 (at most \2)/p' \
    "$LOGS/vendor-load.result")
  fixed=$(sed -n 's/^result schedule=fixed.*outage_s=30 requests_per_installer=\([0-9.]*\).*/\1/p' "$LOGS/vendor-load.result")
  row "Requests per installer in a 30 s outage, simulated (10,000 installers over 5 s; the old fixed 250 ms pause: $fixed)" \
    "$per" "≤ 10" "$(met "${per%% *}" '<=' 10)"
else
  failed_row "Requests per installer in a 30 s outage, simulated" "$LOGS/vendor-load.log" "≤ 10"
fi
# Five requesters at once, each with its own refusing port, over the whole count; strace counts the
# connect calls of each (the benchmark's own figure, the backoff's draws, when strace is missing).
RUNS=()
for i in 1 2 3 4 5; do
  if command -v strace >/dev/null; then
    strace -f -qq -e trace=connect -o "$LOGS/attempts-$i.trace" "$BIN/idle_retry_bench" --timeout="$OUTAGE" \
      --requester-only >"$LOGS/attempts-$i.log" 2>&1 &
  else
    "$BIN/idle_retry_bench" --timeout="$OUTAGE" --requester-only >"$LOGS/attempts-$i.log" 2>&1 &
  fi
  RUNS+=($!)
done
attempts=() ok=1
for i in 1 2 3 4 5; do
  wait "${RUNS[$((i - 1))]}" || ok=0
  r=$(grep '^TRequester ' "$LOGS/attempts-$i.log") || { ok=0; continue; }
  n=$(field attempts "$r")
  if [ -s "$LOGS/attempts-$i.trace" ]; then
    n=$(grep -c "sin_port=htons($(field port "$r"))" "$LOGS/attempts-$i.trace" || true)
  fi
  attempts+=("$n")
done
if ((ok)) && ((${#attempts[@]} == 5)); then
  most=$(printf '%s\n' "${attempts[@]}" | sort -n | tail -1)
  goal="≤ 10"; meets=$(met "$most" '<=' 10)
  ((OUTAGE == 30)) || { goal="≤ 10 (in 30 s)"; meets="—"; }
  row "Requests per installer in a ${OUTAGE} s refused-connection outage, the real TRequester over its count (5 at once: ${attempts[*]})" \
    "at most $most" "$goal" "$meets"
else
  failed_row "Requests per installer, the real TRequester" "$LOGS/attempts-1.log" "≤ 10"
fi
# ==== end of the retries block ======================================================================

# -- The window on a private X display.
step "window: CPU on the progress page, start to first paint"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
until [ -s "$WORK/display" ]; do sleep 0.05; done
if DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb "$BIN/window_bench" cpu --seconds="$WINDOW_SECONDS" \
  >"$LOGS/window-cpu.log" 2>&1; then
  share=$(sed -n 's/.* \([0-9.]*\) % of one core.*/\1/p' "$LOGS/window-cpu.log")
  row "Idle window's CPU on the progress page (bar sweeping, pictures rotating; Xvfb, ${WINDOW_SECONDS} s)" \
    "$share % of one core" "< 3 %" "$(met "$share" '<' 3)"
else
  failed_row "Idle window's CPU on the progress page" "$LOGS/window-cpu.log" "< 3 %"
fi
if DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb "$BIN/window_bench" start --runs="$START_RUNS" \
  >"$LOGS/window-start.log" 2>&1; then
  line=$(grep '^process start' "$LOGS/window-start.log") || true
  read -r wizard minimal ratio curlms curlratio < <(sed -n \
    's/.*wizard \([0-9.]*\) ms, minimal Qt window \([0-9.]*\) ms, ratio \([0-9.]*\).*loaded \([0-9.]*\) ms, ratio \([0-9.]*\).*/\1 \2 \3 \4 \5/p' <<<"$line") || true
  row "Process start to first painted window / minimal Qt window (Linux, Xvfb, median of $START_RUNS; for information)" \
    "$ratio ($wizard / $minimal ms)" "—" "—"
  row "… against the minimal window with libcurl's libraries loaded" "$curlratio ($wizard / $curlms ms)" "—" "—"
else
  failed_row "Process start to first painted window / minimal Qt window" "$LOGS/window-start.log" "—"
fi

# -- The Windows program under Wine on the same display (bench/windows_start.sh).
step "Windows program under Wine: start to first paint"
WIN_FIGURE="Windows program under Wine: process start to first painted window / minimal static Qt window (Xvfb, median of $START_RUNS)"
if ! scripts/build-windows-deps.sh --check; then
  row "$WIN_FIGURE" "not run: no fresh cache of Qt for Windows (scripts/build-windows-deps.sh)" "≤ 1.3" "no"
elif DISPLAY=":$(cat "$WORK/display")" BENCH_BUILD="$B" bench/windows_start.sh "$START_RUNS" \
  >"$LOGS/window-wine-start.log" 2>&1 && line=$(grep '^wine start' "$LOGS/window-wine-start.log"); then
  read -r wizard minimal ratio < <(sed -n \
    's/.*wizard \([0-9.]*\) ms, minimal Qt window \([0-9.]*\) ms, ratio \([0-9.]*\).*/\1 \2 \3/p' <<<"$line") || true
  row "$WIN_FIGURE" "$ratio ($wizard / $minimal ms)" "≤ 1.3" "$(met "$ratio" '<=' 1.3)"
else
  failed_row "$WIN_FIGURE" "$LOGS/window-wine-start.log" "≤ 1.3"
fi

# -- Start-up's cobranding search and one analytics event.
step "cobranding scan, analytics event"
if "$BIN/cobranding_bench" --benchmark_min_time=0.2 >"$LOGS/cobranding.log" 2>&1; then
  line=$(grep 'median ratio' "$LOGS/cobranding.log") || true
  ratio=$(sed -n 's/.*plain read = \([0-9.]*\).*/\1/p' <<<"$line")
  read -r plain scan < <(sed -n 's/.*plain read \([0-9.]*\) ms, LoadCobranding \([0-9.]*\) ms.*/\1 \2/p' <<<"$line") || true
  row "Cobranding search of a 64 MiB program without a block / sequential read (median of 41 pairs)" \
    "$ratio ($scan / $plain ms)" "≤ 1.5" "$(met "$ratio" '<=' 1.5)"
else
  failed_row "Cobranding search / sequential read" "$LOGS/cobranding.log" "≤ 1.5"
fi
if "$BIN/analytics_bench" --benchmark_filter=BM_SendEvent --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$LOGS/analytics.log" 2>&1; then
  line=$(grep '^"BM_SendEvent_median"' "$LOGS/analytics.log") || true
  us=$(awk -F, '{ t = $3; if ($5 == "ns") t /= 1000; else if ($5 == "ms") t *= 1000; printf "%.2f", t }' <<<"$line")
  row "One analytics event on the caller's thread (SendEvent: build, serialise, queue; median of 5)" "$us µs" \
    "< 20 µs" "$(met "$us" '<' 20)"
else
  failed_row "One analytics event" "$LOGS/analytics.log" "< 20 µs"
fi

# -- A warning with a reply of 1 MiB of combining marks on one letter, cut to 30 and, for comparison, whole.
step "warning with 1 MiB of combining marks"
if "$BIN/marks_bench" >"$LOGS/marks.log" 2>&1; then
  after=() before=()
  for kind in acute mixed scripts; do
    r=$(grep "^result kind=$kind " "$LOGS/marks.log") || true
    after+=("$(field after_s "$r")") before+=("$(field before_s "$r")")
  done
  worst=$(printf '%s\n' "${after[@]}" | sort -g | tail -1)
  row "A warning with a 1 MiB reply of one letter and combining marks (U+0301 / U+0300–U+036F / Indic, Arabic, Hebrew, Thai): shown and closed, median of 5" \
    "${after[0]} / ${after[1]} / ${after[2]} s (the whole text: ${before[0]} / ${before[1]} / ${before[2]} s)" \
    "< 0.5 s" "$(met "$worst" '<' 0.5)"
else
  failed_row "A warning with 1 MiB of combining marks" "$LOGS/marks.log" "< 0.5 s"
fi

# ---- Resume (issue 19) -------------------------------------------------------------------------------
# The body bytes a server sends for a 256 MiB download that it cuts five times at fixed offsets, against
# the file (the attempts go on where the file ends); the file's SHA-256 must be the served one's.
step "bytes sent for a 256 MiB download cut 5 times"
cmake --build "$B" --target resume_bench >/dev/null
if "$BIN/resume_bench" --size_mib=256 --drops=5 >"$LOGS/resume.log" 2>&1; then
  line=$(grep '^result ' "$LOGS/resume.log")
  ratio=$(field sent_ratio "$line")
  row "Bytes sent for a 256 MiB download cut 5 times at fixed offsets / the file ($(field requests "$line") requests, SHA-256 equal)" \
    "${ratio}x" "≤ 1.2x" "$(met "$ratio" '<=' 1.2)"
else
  failed_row "Bytes sent for a 256 MiB download cut 5 times / the file" "$LOGS/resume.log" "≤ 1.2x"
fi
# ---- end of resume -----------------------------------------------------------------------------------

# -- The road, last: it waits for the demo vendor's port.
step "road: press of Proceed to setup start"
# Another program may take the port between the look and the demo vendor's start: then again.
road=busy
for attempt in 1 2 3 4 5; do
  waited=0
  while port_busy 8765 && ((waited < 900)); do sleep 5; waited=$((waited + 5)); done
  port_busy 8765 && break
  if DEMO_BUILD="$D" bench/road_bench.sh "$ROAD_RUNS" >"$LOGS/road.log" 2>&1; then
    road=ok
    break
  fi
  road=failed
  grep -q 'Cannot listen on 127.0.0.1:8765' "$LOGS/road.log" || break
  road=busy
  sleep 5
done
if [ "$road" = busy ]; then
  row "Press of \"Proceed to Installation\" to setup start / curl + spawn" "not run: port 8765 busy" "< 1.2" "no"
  FAILED=1
elif [ "$road" = ok ]; then
  ours=$(sed -n 's/.*mini-installer (xdotool press) *\([0-9.]*\) ms.*/\1/p' "$LOGS/road.log")
  xdo=$(sed -n 's/.*xdotool starting: about \([0-9.]*\) ms.*/\1/p' "$LOGS/road.log")
  read -r curlms ratio < <(sed -n 's/.*curl + spawn *\([0-9.]*\) ms *ratio *\([0-9.]*\).*/\1 \2/p' "$LOGS/road.log") || true
  read -r onlyms onlyratio noxdo < <(sed -n \
    's/.*curl transfers only + spawn *\([0-9.]*\) ms *ratio *\([0-9.]*\), \([0-9.]*\) without.*/\1 \2 \3/p' "$LOGS/road.log") || true
  row "Press of \"Proceed to Installation\" to setup start / curl's two requests + spawn (median of $ROAD_RUNS)" \
    "$ratio ($ours / $curlms ms)" "< 1.2" "$(met "$ratio" '<' 1.2)"
  row "… against curl's own transfer times + spawn (without curl's process starts)" \
    "$onlyratio ($ours / $onlyms ms); $noxdo without xdotool's start ($xdo ms)" "—" "—"
else
  failed_row "Press of \"Proceed to Installation\" to setup start / curl + spawn" "$LOGS/road.log" "< 1.2"
fi

echo
echo "Machine: $MACHINE"
echo "Load average (1, 5, 15 min): $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after$( ((QUICK)) && echo '; --quick run')"
echo
echo "| Figure | Measured | Goal | Met? |"
echo "|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
if grep -q 'phases' "$LOGS/window-start.log" "$LOGS/window-wine-start.log" 2>/dev/null; then
  echo
  echo "Start to first paint by phase (wall time; CPU time of the whole start):"
  grep -h 'phases' "$LOGS/window-start.log" "$LOGS/window-wine-start.log" 2>/dev/null
fi
exit "$FAILED"
