#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the run need, when they are missing.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang-14 pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qcoro-qt6-dev libplist-dev libssl-dev libsimdjson-dev libbenchmark-dev libarchive-dev
    libgl-dev libxcb1-dev xvfb xauth fonts-dejavu-core poppler-utils dbus-daemon
    # Reported as proportional by fontconfig although monospaced: keeps the font checks of the tests honest.
    fonts-noto-mono
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages (${missing[*]}) and neither root nor sudo available." >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
