#!/usr/bin/env bash
# Two processes serve multicast group 239.0.0.0 port 12345 on one machine; a third sends
# "/whoIsThere" to the group and both answer it. Runs in a private network namespace.
#   osc_multicast_namespace_test.sh <osc_peer>
set -u
peer=$1

skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${2:-}" != --inside ]; then
  for tool in unshare ip timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  if [ "$(id -u)" = 0 ]; then unshare_command=(unshare -n); else unshare_command=(unshare -rn); fi
  "${unshare_command[@]}" true 2>/dev/null || skip "network namespaces are not available here (${unshare_command[*]})"
  exec timeout 50 "${unshare_command[@]}" bash "$0" "$peer" --inside
fi

set -e
ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo

work=$(mktemp -d)
listeners=()
cleanup() {
  for pid in "${listeners[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for name in first second; do
  timeout 15 "$peer" listen 127.0.0.1 239.0.0.0 12345 "$name" >"$work/$name.out" 2>&1 &
  listeners+=($!)
done

for name in first second; do
  for _ in $(seq 100); do
    grep -q READY "$work/$name.out" && break
    sleep 0.1
  done
  grep -q READY "$work/$name.out" || { echo "listener $name never got ready:"; cat "$work/$name.out"; exit 1; }
done

status=0
timeout 15 "$peer" discover 127.0.0.1 239.0.0.0 12345 2 >"$work/discover.out" 2>&1 || status=$?
for pid in "${listeners[@]}"; do wait "$pid" || status=$?; done
listeners=()

for name in first second; do
  echo "--- listener $name"; cat "$work/$name.out"
  grep -Eq '^received /whoIsThere 127\.0\.0\.1 [0-9]+ from 127\.0\.0\.1$' "$work/$name.out" || status=1
done
echo "--- sender"; cat "$work/discover.out"
grep -qx 'reply first' "$work/discover.out" || status=1
grep -qx 'reply second' "$work/discover.out" || status=1
exit $status
