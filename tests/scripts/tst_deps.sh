#!/usr/bin/env bash
# scripts/deps on a machine that has everything: it must not touch the package manager
# (which may be locked, offline or forbidden to the user), as root or as anyone else. With a
# package missing and no root it names the package and the command, and stops.
# Run after scripts/deps has installed everything (scripts/test does so first).
set -u
deps_src=${1:?usage: tst_deps.sh path/to/scripts/deps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$deps_src" "$work/deps"
mkdir "$work/bin"
# Stand-ins for the package manager: any call is logged and fails as an offline one would.
for tool in apt-get apt apt-cache; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls.log"\nexit 100\n' "$tool" "$work" > "$work/bin/$tool"
done
# A dpkg-query that reports ninja-build as not installed, for the "missing" case.
mkdir "$work/missing-bin"
cat > "$work/missing-bin/dpkg-query" <<STUB
#!/bin/sh
for a in "\$@"; do
  [ "\$a" = ninja-build ] && { echo "dpkg-query: no packages found matching ninja-build" >&2; exit 1; }
done
exec $(command -v dpkg-query) "\$@"
STUB
chmod 755 "$work"/bin/* "$work"/missing-bin/*
touch "$work/calls.log"; chmod 666 "$work/calls.log"

passed=0 failed=0
check() {  # name, condition result (0 = good), detail
  if [ "$2" = 0 ]; then passed=$((passed + 1)); echo "PASS: $1"
  else failed=$((failed + 1)); echo "FAIL: $1: $3"; fi
}

# Runs deps with the stand-ins first on PATH; as user $1 ("" for the current one).
run_deps() {
  local user=$1 path=$2
  : > "$work/calls.log"
  if [ -n "$user" ]; then
    setpriv --reuid="$user" --regid="$user" --clear-groups \
      env PATH="$path:$PATH" HOME=/nonexistent bash "$work/deps" > "$work/out" 2>&1
  else
    env PATH="$path:$PATH" bash "$work/deps" > "$work/out" 2>&1
  fi
}

users=("")
if [ "$(id -u)" = 0 ]; then users+=(65534); fi   # root and an ordinary user
for user in "${users[@]}"; do
  who=${user:-$(id -un)}
  run_deps "$user" "$work/bin"; status=$?
  check "everything installed, as $who: exits 0" "$([ $status = 0 ]; echo $?)" "exit $status: $(cat "$work/out")"
  check "everything installed, as $who: no package manager call" "$([ ! -s "$work/calls.log" ]; echo $?)" \
    "$(cat "$work/calls.log")"
  check "everything installed, as $who: prints nothing" "$([ ! -s "$work/out" ]; echo $?)" "$(cat "$work/out")"
done

# Something missing, no root: the message names the package and the command; nothing runs.
nonroot=${users[1]:-}
if [ "$(id -u)" != 0 ] || [ -n "$nonroot" ]; then
  run_deps "$nonroot" "$work/missing-bin:$work/bin"; status=$?
  out=$(cat "$work/out")
  check "missing package, no root: fails" "$([ $status != 0 ]; echo $?)" "exit $status"
  check "missing package, no root: names it and the command" \
    "$(grep -q 'missing: ninja-build' <<<"$out" && grep -q 'apt-get install --no-install-recommends ninja-build' <<<"$out"; echo $?)" "$out"
  check "missing package, no root: no package manager call" "$([ ! -s "$work/calls.log" ]; echo $?)" \
    "$(cat "$work/calls.log")"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
