#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing else.
# Idempotent: asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config make
  libgmp-dev libmpfr-dev libflint-dev libtbb-dev llvm-15-dev libfmt-dev libsleef-dev
  python3-dev python3-pytest python3-pytest-xdist python3-sympy python3-mpmath python3-numpy python3-scipy
  libgtest-dev libbenchmark-dev
  graphviz librsvg2-bin
  pari-gp
  maxima maxima-share
  python3-z3 z3 cvc5
  libflint-arb-dev
  python3-cvxopt
  python3-gmpy2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
