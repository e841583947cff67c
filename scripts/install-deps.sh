#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run and test.
# Quick and silent when everything is already there.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libwxgtk3.2-dev portaudio19-dev libsndfile1-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libcurl4-openssl-dev uuid-dev libpulse-dev libasound2-dev libx11-dev libglib2.0-dev
    xvfb xauth x11-apps xdotool imagemagick
    pulseaudio pulseaudio-utils libasound2-plugins alsa-utils sox ffmpeg
    pipewire pipewire-pulse wireplumber dbus ccache
    at-spi2-core gir1.2-atspi-2.0 python3-gi
    python3 openssl
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
