#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test, benchmark and fuzz.
# Idempotent: asks apt only for what is missing, generates only the locales that are missing, and
# does nothing when all is present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config make
  libwxgtk3.2-dev libexpat1-dev liblog4cxx-dev libssl-dev openssl
  libcurl4-openssl-dev curl
  # c-ares: the HTTP client's name lookups, each ended with its call's deadline
  libc-ares-dev
  libpodofo-dev libpodofo-utils libqpdf-dev qpdf libtiff-dev libtiff-tools libpng-dev zlib1g-dev netpbm
  libgmime-3.0-dev poppler-utils
  softhsm2 libp11-dev libp11-kit-dev libengine-pkcs11-openssl opensc libnss3-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format lld valgrind
  # glibc's own function names, which valgrind and the ThreadSanitizer suppressions name
  libc6-dbg
  python3 python3-cryptography iproute2 util-linux tzdata
  # asn1crypto: the tests' EdDSA CMS signatures (which openssl cms cannot make) and their check by
  # hand, and the CMS EnvelopedData of the test PDFs encrypted for certificate holders
  python3-asn1crypto
  # locale-gen and /etc/locale.gen: the tests set the locales of hosts (below)
  locales
  # xmllint, the tests' independent judge of whether a report is well-formed XML
  libxml2-utils
  # Visible signatures draw every script: fontconfig finds the fonts, FriBidi orders and HarfBuzz
  # shapes each line, hb-subset cuts the fonts embedded
  libfontconfig-dev libfribidi-dev libharfbuzz-dev
  # Lines of a collection's title break where the Unicode line breaking algorithm allows, a word
  # too long for its line between grapheme clusters (both by ICU)
  libicu-dev
  # the fonts drawn: Liberation (metric twins of Helvetica, Times, Courier; Latin, Greek,
  # Cyrillic, Hebrew), DejaVu (Arabic and more), Droid Sans Fallback (Chinese, Japanese), Nanum
  # (Korean)
  fonts-liberation2 fonts-dejavu-core fonts-droid-fallback fonts-nanum
  # Devanagari: the tests' clusters of several glyphs that an Indic script shapes (78 KB)
  fonts-lohit-deva
  # DejaVu Sans Condensed: the twin that draws Arabic in the tests where DejaVu Sans fails
  fonts-dejavu-extra
  # mutool, the tests' judge of the text a signature's box draws
  mupdf-tools
  # R's reference manual (/usr/share/R/doc/manual/refman.pdf), a real document written with object
  # streams, for the PDF benchmarks: a 10 MB download without dependencies
  r-doc-pdf
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests run under the locales a host may set for its user (a Turkish one, where "i" and "I"
# are no pair of cases, and a German and a French one, which write a decimal comma).
LOCALES=("tr_TR.UTF-8 UTF-8" "de_DE.UTF-8 UTF-8" "fr_FR.UTF-8 UTF-8")
# `locale -a` spells tr_TR.UTF-8 as tr_TR.utf8.
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
absent=()
for l in "${LOCALES[@]}"; do
  name=$(echo "${l%% *}" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
  if ! grep -qx "$name" <<<"$have"; then absent+=("$l"); fi
done
if [ ${#absent[@]} -eq 0 ]; then
  echo "setup: all locales present"
  exit 0
fi
echo "setup: generating ${absent[*]%% *}"
for l in "${absent[@]}"; do
  if grep -qx "# *$l" /etc/locale.gen; then
    $SUDO sed -i "s/^# *$l\$/$l/" /etc/locale.gen
  elif ! grep -qx "$l" /etc/locale.gen; then
    echo "$l" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
done
$SUDO locale-gen
