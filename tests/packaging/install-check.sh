#!/usr/bin/env bash
# Installs the three packages with dpkg into a throw-away overlay of this machine (its own mount and process
# namespaces: nothing reaches the real system) and checks what the install scripts did: the kestrova user,
# the configs' owner and mode, the units enabled; then the packaged backend as that user with the unit's
# umask answers /health, `admin init` makes its records, and removing and purging undo what they should.
# Needs root and overlayfs; exit 77 (with the reason) where they are missing.
# usage: install-check.sh DEBS_DIR
set -euo pipefail
debs="$(cd "$1" && pwd)"
[[ $(id -u) -eq 0 ]] || { echo "install check skipped: not root"; exit 77; }
command -v unshare >/dev/null || { echo "install check skipped: no unshare"; exit 77; }
if ! unshare -m true 2>/dev/null; then echo "install check skipped: no mount namespace here"; exit 77; fi

inner=$(cat <<'EOF'
set -euo pipefail
top="$TOP"
mount -t tmpfs tmpfs "$top"
mkdir -p "$top/upper" "$top/work" "$top/root"
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$top/root" 2>/dev/null; then
  echo "install check skipped: no overlayfs here"; exit 77
fi
r="$top/root"
mount -t proc proc "$r/proc"
mount --bind /dev "$r/dev"
mount -t tmpfs tmpfs "$r/tmp"
mount -t tmpfs tmpfs "$r/run"
cp "$DEBS"/kestrova*.deb "$r/tmp/"
exec chroot "$r" /bin/bash -s <<'INSIDE'
set -uo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
if getent passwd kestrova >/dev/null; then echo "install check skipped: this machine has a kestrova user"; exit 77; fi
export DEBIAN_FRONTEND=noninteractive
dpkg -i /tmp/kestrova-backend_*.deb /tmp/kestrova-rooms_*.deb /tmp/kestrova_*.deb >/tmp/dpkg.log 2>&1 ||
  { cat /tmp/dpkg.log; fail "dpkg -i"; exit 1; }
user=$(getent passwd kestrova) || fail "no kestrova user"
[[ "$user" == *:/var/lib/kestrova:* ]] || fail "the kestrova user's home: $user"
for conf in backend rooms; do
  [[ "$(stat -c '%U:%G %a' /etc/kestrova/$conf.conf)" == "root:kestrova 640" ]] ||
    fail "/etc/kestrova/$conf.conf is $(stat -c '%U:%G %a' /etc/kestrova/$conf.conf)"
  [[ -L /etc/systemd/system/multi-user.target.wants/kestrova-$conf.service ]] || fail "kestrova-$conf.service not enabled"
done
# What systemd does for the unit before ExecStart: the state folder, the user, the umask.
install -d -m 0700 -o kestrova -g kestrova /var/lib/kestrova
umask 0077
setpriv --reuid kestrova --regid kestrova --init-groups /usr/bin/kestrova-backend --config /etc/kestrova/backend.conf \
  --port 0 >/tmp/backend.log 2>&1 &
pid=$!
umask 0022
for _ in $(seq 200); do grep -q "listening on" /tmp/backend.log && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' /tmp/backend.log | head -1)
if [[ -n "$port" ]]; then
  curl -sf "http://127.0.0.1:$port/health" | grep -q '"ok"' || fail "the installed backend does not answer /health"
  runuser -u kestrova -- kestrova-backend admin --config /etc/kestrova/backend.conf init >/tmp/init.log 2>&1 ||
    fail "admin init as kestrova: $(cat /tmp/init.log)"
  grep -q "made GameInfo" /tmp/init.log || fail "admin init made no game-info record: $(cat /tmp/init.log)"
else
  fail "the installed backend did not start: $(cat /tmp/backend.log)"
fi
kill -TERM "$pid"
wait "$pid" || fail "the installed backend did not stop cleanly: $(tail -3 /tmp/backend.log)"
setpriv --reuid kestrova --regid kestrova --init-groups /usr/bin/kestrova-rooms --config /etc/kestrova/rooms.conf \
  --address 127.0.0.1 --port 0 >/tmp/rooms.log 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q "listening on" /tmp/rooms.log && break; sleep 0.1; done
grep -q "kestrova-rooms listening on 127.0.0.1:" /tmp/rooms.log || fail "the installed room server did not start: $(cat /tmp/rooms.log)"
kill -TERM "$pid"
wait "$pid" || fail "the installed room server did not stop cleanly: $(tail -3 /tmp/rooms.log)"
for f in /var/lib/kestrova/*; do
  [[ "$(stat -c '%U %a' "$f")" == "kestrova 600" ]] || fail "$f is $(stat -c '%U %a' "$f")"
done
dpkg -r kestrova-backend >/tmp/remove.log 2>&1 || fail "dpkg -r: $(cat /tmp/remove.log)"
[[ ! -e /usr/bin/kestrova-backend ]] || fail "the program outlived its package"
dpkg -P kestrova-backend >/tmp/purge.log 2>&1 || fail "dpkg -P: $(cat /tmp/purge.log)"
[[ ! -e /etc/kestrova/backend.conf && ! -L /etc/systemd/system/multi-user.target.wants/kestrova-backend.service ]] ||
  fail "purging left the config or the unit's link"
[[ -f /var/lib/kestrova/backend.db ]] || fail "purging took the players' database"
[[ $failures -eq 0 ]] && echo "installed, ran, removed and purged in an overlay"
exit $((failures > 0))
INSIDE
EOF
)
top=$(mktemp -d /tmp/kestrova-install.XXXXXX)
status=0
DEBS="$debs" TOP="$top" unshare -m -p -f --mount-proc bash -c "$inner" || status=$?
rmdir "$top"
exit $status
