#!/usr/bin/env bash
# Listing a test program's cases must do no work: CTest lists every program whenever it reads the
# tests (SuiteTests.cmake), or while the build runs (gtest_discover_tests, under
# -DVESKAPI_TESTS_PER_SUITE=OFF), and a program that makes the test PKI or a CMS fixture while it
# registers its cases takes a minute there on a busy machine. So no parameter generator, static
# object, global initialiser or registration may read a fixture or start a tool; the cases that
# need one make it when they run.
#
# This runs each program given with --gtest_list_tests, each in a fresh empty working directory
# with a fresh empty VESKAPI_FIXTURE_CACHE, HOME and TMPDIR, and with a PATH on which every command
# is a tripwire that notes its name and fails. It fails when a listing fails, starts a command
# found on PATH, or leaves anything in one of those folders. Where strace works, it also fails when
# a listing starts any program, opens any file for writing, creates, renames or removes one
# anywhere (the build tree's tests/pki-cache, say), or connects a socket. It measures no time.
#
# usage: tests/ListingGuard.sh PROGRAM...
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/veskapi-listing-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Every command name of the PATH the guard was given leads to the tripwire.
mkdir "$work/bin"
cat >"$work/tripwire" <<EOF
#!/bin/sh
# Shell built-ins only: every other command is a tripwire too.
printf '%s\n' "\${0##*/} \$*" >>"\${VESKAPI_LISTING_TRIPWIRE:-$work/ran}"
exit 127
EOF
chmod +x "$work/tripwire"
# One process makes the links (a process per link took minutes on a busy machine).
/usr/bin/python3 - "$work/bin" "${PATH:-/usr/bin:/bin}" <<'PY' || exit 1
import os, sys
farm, path = sys.argv[1], sys.argv[2]
for folder in path.split(":"):
    try:
        names = os.listdir(folder)
    except OSError:
        continue
    for name in names:
        link = os.path.join(farm, name)
        if not os.path.lexists(link) and os.access(os.path.join(folder, name), os.X_OK):
            os.symlink("../tripwire", link)
PY

# strace, where it is installed and may trace: the names of the system calls that do work.
strace_cmd=()
strace_bin=$(command -v strace || true)
if [ -n "$strace_bin" ] && "$strace_bin" -qq -o /dev/null true 2>/dev/null; then
  strace_cmd=("$strace_bin" -f -qq -e signal=none -e status=successful
    -e trace=execve,execveat,open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir,symlink,symlinkat,link,linkat,connect,bind
    -o)
  # LeakSanitizer cannot work under ptrace (the sanitizer build): leaks are not this guard's business.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
else
  echo "(strace is not at hand here: the fresh folders and the PATH are watched, not the rest)"
fi

# Built-ins where they do: a process started costs time on a busy machine.
shopt -s nullglob dotglob
failed=0
for program in "$@"; do
  [[ $program == /* ]] || program=$PWD/$program
  name=${program##*/}
  run="$work/runs/$name"
  mkdir -p "$run/cache" "$run/home" "$run/tmp" "$run/cwd"
  (cd "$run/cwd" &&
    PATH="$work/bin" HOME="$run/home" TMPDIR="$run/tmp" VESKAPI_FIXTURE_CACHE="$run/cache" \
      XDG_CACHE_HOME="$run/home/.cache" XDG_CONFIG_HOME="$run/home/.config" \
      XDG_DATA_HOME="$run/home/.local/share" XDG_RUNTIME_DIR="$run/tmp" \
      VESKAPI_LISTING_TRIPWIRE="$run/ran" \
      exec ${strace_cmd[@]+"${strace_cmd[@]}" "$run/trace"} "$program" --gtest_list_tests >"$run/out" 2>"$run/err" </dev/null)
  status=$?
  problems=()
  [ "$status" -eq 0 ] || problems+=("the listing exited with $status")
  if [ -s "$run/ran" ]; then
    mapfile -t ran <"$run/ran"
    printf -v joined '%s; ' "${ran[@]}"
    problems+=("it started commands: ${joined%; }")
  fi
  if [ ${#strace_cmd[@]} -gt 0 ]; then
    # The first execve is the program's own; files under /dev (the terminal, /dev/null) are no work.
    work_done=()
    execs=0
    while IFS= read -r call; do
      case $call in
        *" execve("* | *" execveat("*)
          execs=$((execs + 1))
          [ "$execs" -eq 1 ] || work_done+=("$call")
          ;;
        *' open'*'"/dev/'*) ;;
        *' open'*O_WRONLY* | *' open'*O_RDWR* | *' open'*O_CREAT* | *' creat('*) work_done+=("$call") ;;
        *' open'*) ;;
        *) work_done+=("$call") ;;
      esac
    done <"$run/trace"
    if [ ${#work_done[@]} -gt 0 ]; then
      problems+=("it did work (strace):")
      problems+=("${work_done[@]:0:10}")
    fi
  fi
  for folder in cache home tmp cwd; do
    left=("$run/$folder"/*)
    [ ${#left[@]} -eq 0 ] || problems+=("it left in the fresh ${folder}: ${left[*]##*/}")
  done
  cases=0 suites=0
  while IFS= read -r line; do
    if [[ $line == "  "* ]]; then
      cases=$((cases + 1))
    elif [[ $line =~ ^[^\ ]+\.(\ +#.*)?$ ]]; then
      suites=$((suites + 1))
    fi
  done <"$run/out"
  [ "$cases" -gt 0 ] || problems+=("it listed no case")
  if [ ${#problems[@]} -eq 0 ]; then
    printf '%-20s lists %d cases in %d suites without work\n' "$name" "$cases" "$suites"
  else
    failed=1
    printf '%-20s FAILED:\n' "$name"
    printf '  %s\n' "${problems[@]}"
    mapfile -t -n 20 err <"$run/err"
    printf '  stderr: %s\n' "${err[@]}"
  fi
done
if [ "$#" -eq 0 ]; then
  echo "no test program given"
  failed=1
fi
exit "$failed"
