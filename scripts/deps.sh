#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demo need that are missing.
# As root it runs apt-get; otherwise it prints the command and fails.
set -euo pipefail
pkgs=(cmake make ninja-build ccache g++ pkg-config python3 libxxhash-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-qpa-plugins libx11-dev libxtst-dev libxkbcommon-dev libutf8proc-dev
      xvfb xterm xdotool x11-utils x11-xkb-utils openbox imagemagick fonts-dejavu-core clang libclang-rt-14-dev hyperfine ripgrep
      libsqlite3-dev sqlite3 libpq-dev postgresql python3-vobject
      libzip-dev libexpat1-dev python3-openpyxl libreoffice-calc-nogui libgsf-1-dev
      libldap-dev slapd ldap-utils libsecret-1-dev libcurl4-openssl-dev libxml2-dev radicale curl
      libwayland-dev libwayland-bin qt6-wayland sway foot grim wtype dbus-daemon dbus-bin
      dpkg-dev desktop-file-utils trayer gnome-keyring libsecret-tools
      adwaita-qt6 xclip lintian appstream file
      gnome-shell mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome gnome-text-editor
      gsettings-desktop-schemas libglib2.0-dev python3-gi gir1.2-atspi-2.0 at-spi2-core)
if [ "${1:-}" = "--list" ]; then printf '%s\n' "${pkgs[@]}"; exit 0; fi
missing=()
for p in "${pkgs[@]}"; do
  st=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$st" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # A mirror that answers late or a lock another apt holds is waited out, a few times.
  for attempt in 1 2 3 4 5; do
    if apt-get -o DPkg::Lock::Timeout=120 update -qq &&
       apt-get -o DPkg::Lock::Timeout=120 install -y -qq --no-install-recommends "${missing[@]}"; then
      exit 0
    fi
    echo "apt-get failed (attempt $attempt); trying again" >&2
    sleep $((attempt * 10))
  done
  exit 1
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  sudo sh -c '$cmd'" >&2
  exit 1
fi
