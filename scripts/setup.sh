#!/usr/bin/env bash
# Installs what is missing (Debian 12), configures and builds; then runs the program or the tests.
# Usage: setup.sh build|run|test|package|test-asan|fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libgl-dev
          fonts-dejavu-core
          qt6-translations-l10n  # Qt's own dialogs and buttons in Portuguese
          libqscintilla2-qt6-dev  # the SQL editor of the query window
          libqt6sql6-psql libpq-dev postgresql  # PostgreSQL: the driver, the client library, the test cluster
          libreoffice-dev libreoffice-writer ure cups libcups2-dev  # the word processor and the print queue
          libreoffice-l10n-pt-br  # the word processor's own menus and dialogs in Portuguese
          libxlsxwriter-dev  # reports saved as Excel files
          libssl-dev  # password hashes
          zlib1g-dev  # the compression of the reports' PDF files
          libzip-dev  # the template check reads OpenDocument packages
          libqpdf-dev  # joins PDF copies into one file
          qpdf  # the tests check the reports' PDF files
          slurm-wlm munge  # the cluster test: a private one-node Slurm
          scdoc librsvg2-bin  # the manual pages and the icon's sizes
          lintian desktop-file-utils appstream  # the package's checks
          poppler-utils xlsx2csv)  # the tests read the reports' PDF and Excel files back

# Only for `fuzz`: clang with libFuzzer and the sanitizers' run-time.
fuzz_packages=(clang libclang-rt-dev)

# install_missing [EXTRA_PACKAGE...]
install_missing() {
  local missing=()
  for p in "${packages[@]}" "$@"; do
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
  package)
    # build/zekta-docs_<version>_amd64.deb, refused when lintian finds an error in it.
    install_missing
    configure_and_build
    cd "$build"
    cpack -G DEB
    deb=$(ls -t "$build"/zekta-docs_*_amd64.deb | head -n 1)
    lintian --fail-on error "$deb"
    echo "Pacote: $deb"
    ;;
  test-asan)
    # The suite built with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
    # ZEKTA_ASAN_TESTS narrows it, e.g. ZEKTA_ASAN_TESTS='-L unit'.
    install_missing
    asan="$root/build-asan"
    if [ ! -f "$asan/CMakeCache.txt" ]; then
      flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
      cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
    fi
    cmake --build "$asan" -j2
    cd "$asan"
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan.supp"
    # shellcheck disable=SC2086
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 ${ZEKTA_ASAN_TESTS:-}
    ;;
  fuzz)
    # Each fuzz target for FUZZ_SECONDS (60) on its seeds; new inputs are kept in build-fuzz/corpus/.
    install_missing "${fuzz_packages[@]}"
    fuzz="$root/build-fuzz"
    if [ ! -f "$fuzz/CMakeCache.txt" ]; then
      cmake -S "$root/tests/fuzz" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++
    fi
    cmake --build "$fuzz" -j2
    export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
    failed=()
    for target in layout sqltext numedit; do
      mkdir -p "$fuzz/corpus/$target" "$fuzz/findings"
      echo "== fuzz_$target, ${FUZZ_SECONDS:-60} s"
      "$fuzz/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
        -artifact_prefix="$fuzz/findings/$target-" "$fuzz/corpus/$target" "$root/tests/fuzz/corpus/$target" \
        || failed+=("$target")
    done
    if [ ${#failed[@]} -gt 0 ]; then
      echo "Findings (inputs in $fuzz/findings/): ${failed[*]}"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 build|run|test|package|test-asan|fuzz" >&2
    exit 2
    ;;
esac
