#!/usr/bin/env bash
# Installs the Debian packages the build, the tests (the packaging checks
# included: validators, man, dpkg-shlibdeps) and the screenshots need,
# asking apt only for those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  libelf-dev binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-liberation
  nettle-dev nlohmann-json3-dev
  xvfb xauth imagemagick xdotool
  python3
  mspdebug
  desktop-file-utils appstream shared-mime-info man-db groff-base dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
