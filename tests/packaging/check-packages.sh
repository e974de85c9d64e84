#!/usr/bin/env bash
# Makes the three Debian packages from a build with scripts/package and checks what an operator and a
# player get: the files, the declared dependencies, the maintainer scripts, the packaged programs run
# from the unpacked files with the packaged configs, lintian (where installed) and the units' exposure
# score (systemd-analyze, where installed).
# usage: check-packages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d /tmp/kestrova-packages.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$src/scripts/package" --build "$build" --out "$work/debs" --no-build

deb() { ls "$work/debs/$1"_*.deb 2>/dev/null | head -1; }
for p in kestrova-backend kestrova-rooms kestrova; do
  [[ -n "$(deb "$p")" ]] || { echo "FAIL: scripts/package made no $p package"; exit 1; }
  echo "$(basename "$(deb "$p")"): $(dpkg-deb -f "$(deb "$p")" Depends)"
done

# has PACKAGE PATH...: every path is a file of the package.
has() {
  local p=$1 list f
  shift
  list=$(dpkg-deb -c "$(deb "$p")" | awk '{print $6}')
  for f in "$@"; do grep -qxF "./$f" <<<"$list" || fail "$p lacks /$f"; done
}
# depends PACKAGE NAME...: each is among the package's declared dependencies.
depends() {
  local p=$1 d want
  shift
  d=$(dpkg-deb -f "$(deb "$p")" Depends)
  for want in "$@"; do grep -qE "(^|, )$want( |,|$)" <<<"$d" || fail "$p does not depend on $want (Depends: $d)"; done
}

has kestrova-backend usr/bin/kestrova-backend etc/kestrova/backend.conf lib/systemd/system/kestrova-backend.service \
  usr/lib/sysusers.d/kestrova-backend.conf usr/share/doc/kestrova-backend/backend-operations.md \
  usr/share/doc/kestrova-backend/server-configuration.md usr/share/doc/kestrova-backend/packages.md \
  usr/share/doc/kestrova-backend/copyright usr/share/doc/kestrova-backend/changelog.Debian.gz \
  usr/share/man/man8/kestrova-backend.8.gz
depends kestrova-backend libsqlite3-0 libsodium23 libpq5 libssl3 'libstdc\+\+6' adduser init-system-helpers
has kestrova-rooms usr/bin/kestrova-rooms etc/kestrova/rooms.conf lib/systemd/system/kestrova-rooms.service \
  usr/lib/sysusers.d/kestrova-rooms.conf usr/share/doc/kestrova-rooms/rooms-operations.md \
  usr/share/doc/kestrova-rooms/server-configuration.md usr/share/doc/kestrova-rooms/packages.md \
  usr/share/doc/kestrova-rooms/copyright usr/share/doc/kestrova-rooms/changelog.Debian.gz \
  usr/share/man/man8/kestrova-rooms.8.gz
depends kestrova-rooms libenet7 libhiredis0.14 'libstdc\+\+6' adduser init-system-helpers
has kestrova usr/games/kestrova usr/share/games/kestrova/sprites/Chips.png usr/share/games/kestrova/Maps/Stage01SMB.tmx \
  usr/share/games/kestrova/Maps/tiles.png usr/share/games/kestrova/text/texts.tsv \
  usr/share/games/kestrova/sound/effects.txt usr/share/applications/kestrova.desktop usr/share/doc/kestrova/copyright \
  usr/share/man/man6/kestrova.6.gz
depends kestrova libsdl2-2.0-0 libsdl2-ttf-2.0-0 libenet7 libsqlite3-0 libsodium23 fonts-dotgothic16
if dpkg-deb -c "$(deb kestrova)" | grep -E 'CMakeFiles|\.cmake$|contact-sheet|\.baked'; then
  fail "the game package carries build files"
fi
for p in kestrova-backend kestrova-rooms kestrova; do
  file_type=$(dpkg-deb --fsys-tarfile "$(deb "$p")" 2>/dev/null | tar -xO --wildcards './usr/*bin/kestrova*' './usr/games/kestrova' 2>/dev/null | head -c 20 | od -An -c | tr -d ' \n' || true)
  [[ "$file_type" == *ELF* ]] || fail "$p: no program inside ($file_type)"
done

# The servers' maintainer scripts: the user from the sysusers entry, the unit enabled and started, the
# config a conffile that only the service reads.
for p in kestrova-backend kestrova-rooms; do
  conf=${p#kestrova-}.conf
  dpkg-deb -e "$(deb "$p")" "$work/control-$p"
  grep -qxF "/etc/kestrova/$conf" "$work/control-$p/conffiles" || fail "$p: /etc/kestrova/$conf is no conffile"
  for script in postinst prerm postrm; do
    [[ -x "$work/control-$p/$script" ]] || fail "$p has no $script"
    sh -n "$work/control-$p/$script" || fail "$p: $script does not parse"
  done
  grep -qF "systemd-sysusers $p.conf" "$work/control-$p/postinst" || fail "$p: postinst applies no sysusers entry"
  grep -qF "deb-systemd-helper enable '$p.service'" "$work/control-$p/postinst" || fail "$p: postinst enables no unit"
  grep -qF "deb-systemd-invoke start '$p.service'" "$work/control-$p/postinst" || fail "$p: postinst starts no unit"
  grep -qF "chmod 0640 /etc/kestrova/$conf" "$work/control-$p/postinst" || fail "$p: postinst leaves the config open"
  grep -qF "deb-systemd-invoke stop '$p.service'" "$work/control-$p/prerm" || fail "$p: prerm stops no unit"
done

# Unpacked, the programs run with what the packages install.
root="$work/root"
for p in kestrova-backend kestrova-rooms kestrova; do dpkg-deb -x "$(deb "$p")" "$root"; done
grep -qE '^u kestrova - ' "$root/usr/lib/sysusers.d/kestrova-backend.conf" || fail "no kestrova user in the sysusers entry"
cmp -s "$root/usr/lib/sysusers.d/kestrova-backend.conf" "$root/usr/lib/sysusers.d/kestrova-rooms.conf" ||
  fail "the two servers declare the kestrova user differently"
for p in kestrova-backend kestrova-rooms; do
  unit="$root/lib/systemd/system/$p.service"
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  program=${exec_start%% *}
  config=$(sed -n 's/.*--config \([^ ]*\).*/\1/p' <<<"$exec_start")
  [[ -x "$root$program" ]] || fail "$p.service starts $program, which the package does not install"
  [[ -f "$root$config" ]] || fail "$p.service reads $config, which the package does not install"
  grep -qx 'UMask=0077' "$unit" || fail "$p.service has no UMask=0077"
  grep -qx 'User=kestrova' "$unit" || fail "$p.service does not run as kestrova"
  grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit" || fail "$p.service reloads without SIGHUP"
done
backend_unit="$root/lib/systemd/system/kestrova-backend.service"
db=$(sed -n 's/^backend.db *= *//p' "$root/etc/kestrova/backend.conf")
[[ "$db" == /var/lib/$(sed -n 's/^StateDirectory=//p' "$backend_unit")/* ]] ||
  fail "backend.db ($db) is outside the unit's StateDirectory"
grep -qx 'Environment=PGPASSFILE=/etc/kestrova/pgpass' "$backend_unit" || fail "the backend unit names no PGPASSFILE"

export KESTROVA_LOG_QUIET=0 XDG_DATA_HOME="$work/data"
unset KESTROVA_CONFIG KESTROVA_ASSET_DIR
# wait_line LOG TEXT: up to 20 s for a line of the log to hold TEXT.
wait_line() {
  for _ in $(seq 200); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
"$root/usr/bin/kestrova-backend" --config "$root/etc/kestrova/backend.conf" --db "$work/backend.db" --port 0 \
  >"$work/backend.log" 2>&1 &
pids+=($!)
if wait_line "$work/backend.log" "listening on http://127.0.0.1:"; then
  port=$(head -1 "$work/backend.log" | sed 's/.*://')
  curl -sf "http://127.0.0.1:$port/health" | grep -q '"ok"' || fail "the packaged backend does not answer /health"
  "$root/usr/bin/kestrova-backend" admin --config "$root/etc/kestrova/backend.conf" --db "$work/backend.db" init \
    >"$work/init.log" 2>&1 || fail "admin init with the packaged program: $(cat "$work/init.log")"
else
  fail "the packaged backend with its packaged config did not start: $(cat "$work/backend.log")"
fi
kill -TERM "${pids[-1]}" && wait "${pids[-1]}" || fail "the packaged backend did not stop cleanly"

"$root/usr/bin/kestrova-rooms" --config "$root/etc/kestrova/rooms.conf" --address 127.0.0.1 --port 0 >"$work/rooms.log" 2>&1 &
pids+=($!)
wait_line "$work/rooms.log" "kestrova-rooms listening on" ||
  fail "the packaged room server with its packaged config did not start: $(cat "$work/rooms.log")"
kill -TERM "${pids[-1]}" && wait "${pids[-1]}" || fail "the packaged room server did not stop cleanly"

# The game finds its packaged assets beside its program, with nothing set.
if "$root/usr/games/kestrova" --headless --scene TitleScene --frames 5 --screenshot "$work/title.png" >"$work/game.log" 2>&1; then
  grep -qF "assets from $root/usr/share/games/kestrova" "$work/game.log" ||
    fail "the packaged game did not read the packaged assets: $(grep 'assets from' "$work/game.log")"
  if grep -E 'no sprite folder|texts: |cannot' "$work/game.log"; then fail "the packaged game misses its assets"; fi
  [[ -s "$work/title.png" ]] || fail "the packaged game drew no title screen"
else
  fail "the packaged game did not run: $(tail -5 "$work/game.log")"
fi

# One set of paths in the units, the configs and the pages.
stray=$(grep -rhoE '/(etc|var/lib)/kestrova[-_A-Za-z0-9]*|/usr/local/bin/kestrova[-a-z]*' \
  "$src/README.md" "$src"/docs/*.md "$src"/docs/*.service "$src"/docs/*.example | grep -vxE '/etc/kestrova|/var/lib/kestrova' | sort -u || true)
[[ -z "$stray" ]] || fail "paths outside the packages' set: $stray"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$work"/debs/*.deb || fail "lintian found errors"
else
  echo "lintian is not installed: skipped"
fi
if command -v systemd-analyze >/dev/null; then
  for unit in "$root"/lib/systemd/system/*.service; do
    score=$(systemd-analyze security --offline=true "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "$(basename "$unit"): exposure $score"
    awk -v s="$score" 'BEGIN { exit !(s != "" && s < 5) }' || fail "$(basename "$unit") exposure ${score:-unknown}, not below 5"
  done
else
  echo "systemd-analyze is not installed: skipped"
fi

status=0
bash "$(dirname "$0")/install-check.sh" "$work/debs" || status=$?
[[ $status -eq 0 || $status -eq 77 ]] || fail "installing the packages"

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packages checked"
