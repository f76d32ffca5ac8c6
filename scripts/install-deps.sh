#!/usr/bin/env bash
# Installs the Debian 12 packages Brisklane builds, runs and tests with.
# Fast when nothing is missing: apt-get update only runs when a package is absent.
set -euo pipefail

packages=(
  # build and tests
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # GUI
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libglx-mesa0 xvfb xauth
  # general facilities
  libfmt-dev nlohmann-json3-dev libssl-dev openssl libsodium-dev
  librsvg2-dev libglib2.0-dev libstb-dev libcurl4-openssl-dev
  # assets and peers
  fonts-dejavu-core adwaita-icon-theme shared-mime-info trash-cli xdg-utils curl python3-pyftpdlib
  # tools: Unicode case mapping, the search patterns; the search bench's reference tools
  libicu-dev libre2-dev findutils grep ripgrep
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
