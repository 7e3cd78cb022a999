#!/usr/bin/env bash
# Tries the project as a new user would on a fresh Debian: makes a minbase
# chroot of SUITE (bookworm, trixie, ...) with debootstrap, from the mirror
# this machine's apt already uses, and runs in it, as root with no
# XDG_RUNTIME_DIR and no wine server running, the README's commands (its
# install lines, the build-and-run lines fed "*", the test lines) and
# HACKING.md's for the other toolchains in one fresh clone of this checkout's
# HEAD and then CI (.ci/run) in another. Prints each step's time, then PASS or
# FAIL and the whole time, and exits 0 or 1.
#
# Usage: .ci/fresh-debian.sh [--keep DIR] SUITE
#        .ci/fresh-debian.sh --enter DIR [COMMAND...]
#
# Needs root, debootstrap and git. It takes some 18 minutes on 2 cores
# with a near mirror, and 8 GB of disk: the packages, apt's downloads of them and the builds. The
# chroot is made under ${TMPDIR:-/var/tmp} and removed at the end; the logs of
# the steps are kept beside it, and their folder is printed. With --keep DIR
# the chroot is made in DIR (new or empty) and kept, its mounts removed.
# --enter DIR goes back into such a chroot: it mounts what the tests need,
# puts a fresh clone of HEAD in /root/maggiorenni, runs COMMAND there (a login
# shell when none is given) and unmounts again.
#
# Whatever happens, Ctrl-C included, the processes left in the chroot are
# ended and its mounts removed on the way out; processes that outlive a step
# are named, and make the run fail.
set -euo pipefail

usage() {
  echo "usage: .ci/fresh-debian.sh [--keep DIR] SUITE" >&2
  echo "       .ci/fresh-debian.sh --enter DIR [COMMAND...]" >&2
  exit 2
}

keep='' enter=''
case ${1:-} in
  --keep) [ $# -eq 3 ] || usage; keep=$2; shift 2 ;;
  --enter) [ $# -ge 2 ] || usage; enter=$2; shift 2 ;;
  -*) usage ;;
esac
if [ -z "$enter" ]; then
  [ $# -eq 1 ] || usage
  suite=$1
fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: must run as root (debootstrap, chroot, mount)" >&2; exit 2; }

checkout=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$checkout" rev-parse HEAD)
if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "fresh-debian: the checkout has changes that are not committed; only HEAD is tried" >&2
fi

# --- The chroot's mounts and processes --------------------------------------
# /dev comes whole, for the pseudo-terminals (/dev/pts) tmux and the tests
# open and for /dev/full; as a slave, so that nothing done inside reaches the
# host's /dev.
mount_all() {
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
}

# Everything mounted below the chroot, debootstrap's own included, the
# deepest first.
unmount_all() {
  local m
  mounts_below | sort -r | while read -r m; do
    m=$(printf '%b' "$m")
    umount "$m" 2>/dev/null || umount -l "$m" || echo "fresh-debian: cannot unmount $m" >&2
  done
}

# As the kernel writes them, a blank as \040.
mounts_below() {
  below="${root// /\\040}/" awk 'index($5, ENVIRON["below"]) == 1 { print $5 }' /proc/self/mountinfo
}

# The processes whose root is the chroot: all of them started from here.
inside() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && echo "${proc#/proc/}"
  done
  return 0
}

kill_inside() {
  local pids
  pids=$(inside)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  sleep 2
  pids=$(inside)
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
}

# Waits a little for what is still running, as a wine server ends some
# seconds after its last program, then names and ends the rest. Returns 1 if
# any had to be ended.
end_inside() {
  local pids pid tries=0
  while pids=$(inside) && [ -n "$pids" ] && [ $tries -lt 20 ]; do
    sleep 0.5
    tries=$((tries + 1))
  done
  [ -n "$pids" ] || return 0
  echo "fresh-debian: still running in the chroot:" >&2
  for pid in $pids; do
    echo "  $pid $(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline")" >&2
  done
  kill_inside
  return 1
}

# A root login's environment and nothing more: no XDG_RUNTIME_DIR, no
# DISPLAY, nothing of the shell this script was started from but TERM.
in_root() {
  env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive chroot "$root" "$@"
}

fresh_clone() {
  rm -rf "$root/root/$1"
  git clone -q --no-hardlinks "$checkout" "$root/root/$1"
  git -C "$root/root/$1" checkout -q --detach "$commit"
}

prepare_root() {
  # apt needs a resolver that works; a fresh chroot's may point nowhere.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mount_all
}

# --- Going back into a chroot kept before -----------------------------------
if [ -n "$enter" ]; then
  root=$(cd "$enter" && pwd -P)
  [ -x "$root/usr/bin/apt-get" ] || { echo "fresh-debian: $enter is no Debian chroot" >&2; exit 2; }
  trap 'end_inside || true; unmount_all' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  prepare_root
  fresh_clone maggiorenni
  [ $# -gt 0 ] || set -- bash -l
  status=0
  in_root sh -c 'cd /root/maggiorenni && exec "$@"' sh "$@" || status=$?
  exit $status
fi

# --- A fresh one --------------------------------------------------------------
# The mirror, and the security archive, of the system this machine runs, from
# its apt sources in either format; Debian's own when there are none.
apt_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    awk '
      function stanza() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
        }
        types = uris = suites = enabled = ""
      }
      /^[ \t]*$/ { stanza(); next }
      /^#/ { next }
      { field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ /, "") }
      field == "types" { types = $0 }
      field == "uris" { uris = $0 }
      field == "suites" { suites = $0 }
      field == "enabled" { enabled = tolower($0) }
      END { stanza() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) while ($i !~ /\]$/) i++
      if ($i ~ /^\[/ || $i ~ /\]$/) i++
      print $i, $(i + 1)
    }' "$file"
  done
}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
sources=$(apt_sources)
mirror=$(awk -v s="$codename" '$2 == s { print $1; exit }' <<<"$sources")
security=$(awk -v s="$codename-security" '$2 == s { print $1; exit }' <<<"$sources")
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/fresh-debian-$suite.XXXXXX")
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  [ -z "$(ls -A "$keep")" ] || { echo "fresh-debian: $keep is not empty" >&2; exit 2; }
  root=$(cd "$keep" && pwd -P)
else
  mkdir "$work/chroot"
  root=$(cd "$work/chroot" && pwd -P)
fi

# The terminal's output, kept for the end: an interrupt comes in the middle of
# a step, whose output goes to its log.
exec 3>&1 4>&2
failed='' in_step=''
finish() {
  local status=$?
  trap - EXIT INT TERM
  exec 1>&3 2>&4
  if [ -n "$in_step" ]; then
    echo
    kill_inside
  fi
  end_inside || failed=${failed:-"processes left running"}
  unmount_all
  if [ -z "$keep" ]; then
    # Never through a mount that is still there, into the host's /dev.
    if [ -n "$(mounts_below)" ]; then
      echo "fresh-debian: mounts are left under $root; not removing it" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  fi
  [ $status -eq 0 ] || failed=${failed:-"exit status $status"}
  local took=$(($(date +%s) - started))
  echo "logs in $work"
  [ -z "$keep" ] || echo "chroot kept in $root; .ci/fresh-debian.sh --enter $root goes back in"
  if [ -n "$failed" ]; then
    printf 'FAIL %s: %s, after %dm%02ds\n' "$suite" "$failed" $((took / 60)) $((took % 60))
    exit 1
  fi
  printf 'PASS %s in %dm%02ds\n' "$suite" $((took / 60)) $((took % 60))
}
trap finish EXIT
trap 'failed=interrupted; exit 130' INT
trap 'failed=terminated; exit 143' TERM

# Runs a step with its output in a log of its own; on failure shows the log's
# end and stops there. In the background, so that Ctrl-C ends the run at once
# however the program inside takes it.
steps=0
step() {
  local name=$1 log t0 status=0
  shift
  steps=$((steps + 1))
  log=$work/$(printf '%02d' $steps)-$name.log
  t0=$(date +%s)
  printf '== %-28s' "$name"
  in_step=1
  "$@" > "$log" 2>&1 &
  wait $! || status=$?
  in_step=''
  printf ' %4ds  %s\n' $(($(date +%s) - t0)) "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")"
  if [ $status -ne 0 ]; then
    tail -n 40 "$log" | sed 's/^/   | /'
    failed="$name failed, see $log"
    exit 1
  fi
}

echo "fresh Debian $suite from $mirror, HEAD $(git -C "$checkout" log -1 --format='%h %s' "$commit")"
# Called where a failure does not stop the shell, so each command is checked.
bootstrap() {
  debootstrap --variant=minbase "$suite" "$root" "$mirror" || return
  printf 'deb %s %s main\n' "$mirror" "$suite" "$mirror" "$suite-updates" "$security" "$suite-security" \
    > "$root/etc/apt/sources.list" || return
  # No service of a package may start inside.
  printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d" && chmod 755 "$root/usr/sbin/policy-rc.d"
}
step debootstrap bootstrap
prepare_root

# The README's commands, in its order, as a new user copies them, and then
# HACKING.md's for the other toolchains: every line of the fenced blocks under
# the headings that build, test and run it. A line that runs the program is
# fed "*" and must end with the result line and say nothing else on standard
# error. A heading that is gone, or that has no commands under it, fails the
# run rather than try less.
fresh_clone readme
commands_under() {
  awk -v headings="$2" '
    /^## / { heading = substr($0, 4); next }
    /^```/ { code = !code; next }
    code && index("|" headings "|", "|" heading "|") { print; found[heading] = 1 }
    END {
      n = split(headings, wanted, "|")
      for (i = 1; i <= n; i++)
        if (!(wanted[i] in found)) { print FILENAME ": no commands under the heading " wanted[i] > "/dev/stderr"; bad = 1 }
      exit bad
    }' "$root/root/readme/$1"
}
{ commands_under README.md 'Build and run|Test|Windows' && commands_under HACKING.md Toolchains; } \
  > "$work/readme-commands" || { failed="the README's and HACKING.md's commands were not found"; exit 1; }
mapfile -t lines < "$work/readme-commands"
readme_line() {
  local line=$1 result='Nome (*=fine): I maggiorenni sono = 0' status=0
  echo "\$ $line"
  case $line in
    *'&& ./build/maggiorenni' | *' wine build-windows/maggiorenni.exe')
      [[ $line != *wine* ]] || result+=$'\r'
      in_root bash -c "cd /root/readme && { $line; } > /tmp/out 2> /tmp/err" <<<'*' || status=$?
      cat "$root/tmp/out" "$root/tmp/err"
      [ $status -eq 0 ] || { echo "exit status $status"; return 1; }
      [ "$(tail -n 1 "$root/tmp/out")" = "$result" ] || { echo "no result line"; return 1; }
      # At its first start in a prefix wine says that it made it, in wine 8's
      # words or 10's; nothing else may come.
      ! grep -Evq "^wine: (created the configuration directory '/root/\.wine'|configuration in L\"/root/\.wine\" has been updated\.)\$" \
        "$root/tmp/err" || { echo "standard error is not empty"; return 1; }
      ;;
    *) in_root bash -c "cd /root/readme && { $line; } < /dev/null" ;;
  esac
}
for i in "${!lines[@]}"; do
  printf '   $ %s\n' "${lines[i]}"
  step "readme-$((i + 1))" readme_line "${lines[i]}"
  end_inside || { failed="readme-$((i + 1)) left processes running"; exit 1; }
done

fresh_clone ci
step ci in_root env CI=true bash -c 'cd /root/ci && bash .ci/run < /dev/null'
end_inside || { failed="CI left processes running"; exit 1; }
