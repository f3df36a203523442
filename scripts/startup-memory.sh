#!/usr/bin/env bash
# What a process that only verifies holds in memory, beside pdfsig, and what each library that only
# drawing needs would add to it.
#
# 1. The peak resident size of a verification of a one-page PDF signed ten times by pdfsig
#    (bench_verify's driver: CheckEmbeddedSignatures of the SSL family over the test PKI, the report
#    rendered) and of `pdfsig -no-ocsp` on the same file, RUNS times each, alternately; then the
#    same verification with the text engine's module and its libraries loaded at start-up
#    (LD_PRELOAD), as libveskpdf.so.2 loaded them before it opened the module on its first drawing.
# 2. The resident size each library adds when a small program opens it (dlopen, RTLD_NOW): first
#    the library and every object it links (what a verifying process loads), then, one by one,
#    each object the text engine's module brings beside those, deepest first, and the module itself.
#
# The document is made here by the test PKI's script, qpdf, certutil, pk12util and pdfsig.
# usage: scripts/startup-memory.sh [BUILD]   (BUILD: a build folder with bench/bench_verify;
#        build-bench by default, configured and built as scripts/bench.sh does when it lacks it)
# env:   RUNS  runs of each side (5)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build-bench}
RUNS=${RUNS:-5}
if [ ! -x "$BUILD/bench/bench_verify" ]; then
  ./scripts/setup.sh
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAPI_BUILD_BENCH=ON -DVESKAPI_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target bench_verify
fi
BUILD=$(realpath "$BUILD")
PLATFORM=$BUILD/platform
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# ---- the document: base.pdf signed ten times by pdfsig, each an incremental update
"$ROOT/tests/pki/make-pki.sh" pki >/dev/null 2>&1
printf '%%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\ntrailer << /Size 4 /Root 1 0 R >>\n%%%%EOF\n' >rough.pdf
qpdf --object-streams=disable rough.pdf signed0.pdf 2>/dev/null || [ $? -eq 3 ]
mkdir nssdb ca
certutil -N -d sql:nssdb --empty-password
openssl pkcs12 -export -in pki/signer.pem -inkey pki/signer.key -certfile pki/inter.pem -name signer \
  -passout pass:x -out signer.p12
pk12util -i signer.p12 -d sql:nssdb -W x >/dev/null
certutil -A -d sql:nssdb -n root -t "CT,C,C" -i pki/root.pem
cp pki/root.pem pki/inter.pem ca/
for i in $(seq 1 10); do
  pdfsig -nssdir sql:nssdb -add-signature -nick signer -new-signature-field-name "Sig$i" \
    "signed$((i - 1)).pdf" "signed$i.pdf" 2>/dev/null
done
[ "$(pdfsig -nssdir sql:nssdb -no-ocsp signed10.pdf 2>/dev/null | grep -c 'Signature is Valid')" = 10 ]

peak() { # peak resident size in KiB of the command, which must succeed
  /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1
  cat peak.txt
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

# The objects the text engine's module brings that a verifying process does not load, deepest
# first: ldd lists an object before the objects it links.
verifier_objects=$(ldd "$BUILD/src/libveskapiext-wx.so.2" | awk '/=>/ {print $3}' | xargs -n1 realpath | sort -u)
drawing_objects=$(ldd "$PLATFORM/libvesktext.so.2" | awk '/=>/ {print $3}' | while read -r o; do
  o=$(realpath "$o")
  grep -qxF "$o" <<<"$verifier_objects" || echo "$o"
done | tac)

ours=() pdfsig=() preloaded=()
preload=$(tr '\n' ':' <<<"$drawing_objects")$PLATFORM/libvesktext.so.2
for _ in $(seq 1 "$RUNS"); do
  ours+=("$(peak "$BUILD/bench/bench_verify" --driver signed10.pdf ca)")
  pdfsig+=("$(peak pdfsig -nssdir sql:nssdb -no-ocsp signed10.pdf)")
  preloaded+=("$(LD_PRELOAD=$preload peak "$BUILD/bench/bench_verify" --driver signed10.pdf ca)")
done
echo "== peak resident size of a verification of a page signed ten times by pdfsig, $RUNS runs (MiB)"
printf '%-44s %8s %8s %8s\n' "" lowest median highest
for side in ours preloaded pdfsig; do
  declare -n runs=$side
  sorted=$(printf '%s\n' "${runs[@]}" | sort -n)
  label=$side
  [ "$side" = ours ] && label="ours"
  [ "$side" = preloaded ] && label="ours, drawing libraries loaded at start-up"
  printf '%-44s %8s %8s %8s\n' "$label" "$(mib "$(head -1 <<<"$sorted")")" \
    "$(mib "$(median <<<"$sorted")")" "$(mib "$(tail -1 <<<"$sorted")")"
done

# ---- what each library adds to a process that opens it
cat >opener.c <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static long rss(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kib = atol(line + 6);
  if (f) fclose(f);
  return kib;
}
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const long before = rss();
    if (!dlopen(argv[i], RTLD_NOW | RTLD_GLOBAL)) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    printf("%s %ld\n", argv[i], rss() - before);
  }
  return 0;
}
C
cc -O1 -o opener opener.c -ldl
echo
echo "== resident size each object adds when opened, a verifying process's objects first (KiB)"
total=0
# shellcheck disable=SC2086
while read -r object kib; do
  printf '%-64s %8s\n' "${object#"$BUILD/"}" "+$kib"
  [ "$object" = "$BUILD/src/libveskapiext-wx.so.2" ] || total=$((total + kib))
done < <(./opener "$BUILD/src/libveskapiext-wx.so.2" $drawing_objects "$PLATFORM/libvesktext.so.2")
printf '%-64s %8s\n' "the text engine's module and what it brings" "+$total"
