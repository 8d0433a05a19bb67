#!/usr/bin/env bash
# Installs the compiler the fuzz targets need (clang with libFuzzer and the
# sanitizer runtimes) from Debian. Kept apart from scripts/install-deps.sh:
# `make test` never needs it. clang 19 is the first Debian clang whose
# concepts level lets libstdc++ 12 offer std::expected.
set -euo pipefail

PACKAGES=(clang-19 libclang-rt-19-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "fuzz/install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
