#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark and fuzz.
# Idempotent: asks apt only for what is missing, and does nothing when all is present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config make
  libwxgtk3.2-dev libexpat1-dev liblog4cxx-dev libssl-dev openssl
  libcurl4-openssl-dev curl
  libpodofo-dev libpodofo-utils libqpdf-dev qpdf libtiff-dev libtiff-tools libpng-dev zlib1g-dev netpbm
  libgmime-3.0-dev poppler-utils
  softhsm2 libp11-dev libp11-kit-dev libengine-pkcs11-openssl opensc libnss3-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format lld valgrind
  # glibc's own function names, which valgrind and the ThreadSanitizer suppressions name
  libc6-dbg
  python3 python3-cryptography iproute2 util-linux tzdata
  # xmllint, the tests' independent judge of whether a report is well-formed XML
  libxml2-utils
  # Visible signatures draw every script: fontconfig finds the fonts, FriBidi orders and HarfBuzz
  # shapes each line, hb-subset cuts the fonts embedded
  libfontconfig-dev libfribidi-dev libharfbuzz-dev
  # the fonts drawn: Liberation (metric twins of Helvetica, Times, Courier; Latin, Greek,
  # Cyrillic, Hebrew), DejaVu (Arabic and more), Droid Sans Fallback (Chinese, Japanese), Nanum
  # (Korean)
  fonts-liberation2 fonts-dejavu-core fonts-droid-fallback fonts-nanum
  # mutool, the tests' judge of the text a signature's box draws
  mupdf-tools
  # R's reference manual (/usr/share/R/doc/manual/refman.pdf), a real document written with object
  # streams, for the PDF benchmarks: a 10 MB download without dependencies
  r-doc-pdf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
