#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev
  libxml2-dev zlib1g-dev libssl-dev libminizip-dev
  libcurl4-openssl-dev libasio-dev libboost-dev libspdlog-dev libfmt-dev
  libjpeg62-turbo-dev libpng-dev libexif-dev libavformat-dev libavcodec-dev libavutil-dev
  libswresample-dev libswscale-dev libasound2-dev libpulse-dev libmpg123-dev
  libcairo2-dev libpango1.0-dev libpixman-1-dev fonts-liberation2 fonts-dejavu-core
  libsdl2-dev xvfb xauth x11-apps xdotool python3
  libsystemd-dev dbus libicu-dev
  libprotobuf-dev protobuf-compiler nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  curl openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}; run as root (or install them) first." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
