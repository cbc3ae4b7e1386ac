#!/usr/bin/env bash
# Two private network namespaces joined by a veth pair (va here, vb in the other). Raw frames
# go through the VLAN interface va.12 to vb.12 (in user space where the kernel has no 802.1Q
# support); then interface configuration is checked on va, for the host backend and for test
# mode, which must leave it alone.
#   net_vlan_namespace_test.sh <net_peer>
set -u
peer=$1

skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${2:-}" != --inside ]; then
  for tool in unshare nsenter ip timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  if [ "$(id -u)" = 0 ]; then unshare_command=(unshare -n); else unshare_command=(unshare -rn); fi
  "${unshare_command[@]}" true 2>/dev/null || skip "network namespaces are not available here (${unshare_command[*]})"
  exec timeout 50 "${unshare_command[@]}" bash "$0" "$peer" --inside
fi

ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The other namespace lives as long as this sleeper.
unshare -n sleep 45 &
far=$!
pids+=("$far")
own=$(readlink /proc/self/ns/net)
for _ in $(seq 100); do
  [ "$(readlink "/proc/$far/ns/net" 2>/dev/null)" != "$own" ] && break
  sleep 0.05
done
[ "$(readlink "/proc/$far/ns/net")" != "$own" ] || { echo "the second namespace never appeared"; exit 1; }
ip link add va type veth peer name vb netns "$far" || skip "veth interfaces are not available here"

timeout 20 nsenter -t "$far" -n "$peer" receive vb 12 >"$work/receive.out" 2>&1 &
receiver=$!
pids+=("$receiver")
for _ in $(seq 100); do
  grep -q READY "$work/receive.out" && break
  sleep 0.1
done
grep -q READY "$work/receive.out" || { echo "receiver never got ready:"; cat "$work/receive.out"; exit 1; }

status=0
timeout 20 "$peer" send va 12 >"$work/send.out" 2>&1 || status=$?
wait "$receiver" || status=$?
echo "--- sender"; cat "$work/send.out"
echo "--- receiver"; cat "$work/receive.out"
grep -q '^received tunnel frame: 142 bytes, untagged, bytes 12-13 00 80, as sent$' "$work/receive.out" || status=1
grep -q '^received plain frame: 60 bytes, untagged, bytes 12-13 88 b5, as sent$' "$work/receive.out" || status=1

echo "--- configure"
"$peer" configure va 10.1.2.3 255.255.255.0 | tee "$work/configure.out" || status=1
grep -qx 'va address 10.1.2.3 netmask 255.255.255.0 up' "$work/configure.out" || status=1
ip -4 addr show dev va | grep -q 'inet 10\.1\.2\.3/24' || { echo "ip does not show 10.1.2.3/24 on va"; status=1; }

echo "--- test mode"
ip link set va down
"$peer" simulated va | tee "$work/simulated.out" || status=1
grep -qx 'host va address 10.1.2.3 down' "$work/simulated.out" || status=1
grep -qx 'host va.5 absent' "$work/simulated.out" || status=1
exit $status
