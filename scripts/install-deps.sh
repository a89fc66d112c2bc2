#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when one is missing.
set -euo pipefail
PACKAGES=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
          libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev hyperfine curl fonts-dejavu-core
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest osslsigncode openssl dpkg-dev
          clang libclang-rt-14-dev xvfb xdotool xclip xcompmgr imagemagick libxcb1-dev
          qt6-l10n-tools qt6-translations-l10n fonts-wqy-microhei libjpeg-dev
          at-spi2-core python3-pyatspi dbus-daemon
          squid-openssl) # squid with TLS (it replaces squid); the proxy tests start their own
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # The tests run squid on ports of their own: the system service that the package starts is not ours.
  if [[ " ${missing[*]} " == *" squid-openssl "* ]] && command -v systemctl >/dev/null &&
     [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now squid >/dev/null 2>&1 || true
  fi
fi
