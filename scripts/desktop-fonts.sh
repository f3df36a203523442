#!/usr/bin/env bash
# A desktop's fonts in a folder of their own, for benchmarks, without installing any: the Debian
# font packages a desktop brings are fetched (apt-get download), unpacked (dpkg-deb -x) under
# DIR/root, listed by fc-cache into DIR/cache, and DIR/fonts.conf names them beside the installed
# fonts and the system's configuration. A program run with FONTCONFIG_FILE=DIR/fonts.conf sees both;
# nothing outside DIR changes (the folder's cache is written to DIR/cache, which fonts.conf names
# first). Prints the file's path and how many fonts fontconfig lists through it.
#
# usage: scripts/desktop-fonts.sh DIR
# env:   DESKTOP_FONT_PACKAGES  the packages (by default those below: with the 48 fonts that
#                               scripts/setup.sh installs, 224); add fonts-noto-core for 490
set -euo pipefail
DIR=$(realpath -m "${1:?usage: desktop-fonts.sh DIR}")
PACKAGES=${DESKTOP_FONT_PACKAGES:-fonts-noto-cjk fonts-noto-color-emoji fonts-noto-mono fonts-freefont-ttf
  fonts-croscore fonts-cantarell fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35}
mkdir -p "$DIR/debs"
# The unpacked set follows the list of packages: another list starts afresh.
if [ "$(cat "$DIR/packages" 2>/dev/null)" != "$(echo $PACKAGES)" ]; then
  rm -rf "$DIR/root" "$DIR/cache" "$DIR/debs"/*.deb
  (cd "$DIR/debs" && apt-get download $PACKAGES >/dev/null)
  for deb in "$DIR/debs"/*.deb; do dpkg-deb -x "$deb" "$DIR/root"; done
  cat >"$DIR/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$DIR/cache</cachedir>
  <dir>$DIR/root/usr/share/fonts</dir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
CONF
  FONTCONFIG_FILE=$DIR/fonts.conf fc-cache "$DIR/root/usr/share/fonts"
  echo $PACKAGES >"$DIR/packages"
fi
echo "$DIR/fonts.conf: $(FONTCONFIG_FILE=$DIR/fonts.conf fc-list | wc -l) fonts" >&2
echo "$DIR/fonts.conf"
