#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only asks
# apt for what is missing, and runs "apt-get update" at most once.
set -euo pipefail

packages=(
  # build and test
  cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # desktop program
  qt6-base-dev libcurl4-openssl-dev libcli11-dev fonts-liberation zlib1g-dev nlohmann-json3-dev libssl-dev
  # emulated receiver and its peers
  busybox-static iproute2 iputils-ping curl vsftpd lrzsz
  # receiver boot menu: fonts, PNG screenshots, big-endian cross build
  libfreetype-dev libpng-dev g++-powerpc-linux-gnu qemu-user-static
  # the Debian package: manual pages, library dependencies, its check
  help2man dpkg-dev lintian desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
