#!/usr/bin/env bash
# Installs the Debian packages the project needs to build and test, when any is missing.
# Safe to run again: it does nothing when everything is there. Needs root to install.
set -euo pipefail

packages=(cmake g++ make binutils pkg-config
          libgdal-dev gdal-bin proj-data libgeographiclib-dev libcli11-dev
          libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
          # tools/fuzz.sh: clang with libFuzzer and the sanitizers' runtimes, and the
          # symbolizer that names the functions in a finding's stack
          clang libclang-rt-14-dev llvm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run this script as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
