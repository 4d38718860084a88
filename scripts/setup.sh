#!/usr/bin/env bash
# Installs what is missing (Debian 12), configures and builds; then runs the program or the tests.
# Usage: setup.sh build|run|test
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libgl-dev
          fonts-dejavu-core
          qt6-translations-l10n  # Qt's own dialogs and buttons in Portuguese
          libqt6sql6-psql libpq-dev postgresql  # PostgreSQL: the driver, the client library, the test cluster
          libreoffice-dev libreoffice-writer ure cups libcups2-dev)  # the word processor and the print queue

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" -j2
}

demo_database() {
  local db="$build/demo/zekta.db"
  if [ ! -f "$db" ]; then
    mkdir -p "$build/demo"
    "$build/bin/zekta-admin" create --demo "$db"
  fi
}

case "${1:-build}" in
  build)
    install_missing
    configure_and_build
    ;;
  run)
    install_missing
    configure_and_build
    demo_database
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display: zekta-docs is a desktop program and needs one."
      echo "To run it without a screen, start it under a virtual X server:"
      echo "  sudo apt-get install xvfb && xvfb-run -a -s '-screen 0 1280x1024x24' $build/bin/zekta-docs"
      exit 1
    fi
    exec "$build/bin/zekta-docs"
    ;;
  test)
    install_missing
    configure_and_build
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
    ;;
  *)
    echo "usage: $0 build|run|test" >&2
    exit 2
    ;;
esac
