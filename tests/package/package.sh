#!/usr/bin/env bash
# The Debian package, as a desk administrator meets it.
#   package.sh build BUILD_DIR OUT_DIR
#       makes the package from the built tree into OUT_DIR and checks it: its name and version,
#       its dependencies, its files, lintian.
#   package.sh install OUT_DIR
#       installs it into the system with apt-get, checks what it installed, creates the demo
#       database (ZEKTA_TEST_BACKEND: embedded, or postgres on the cluster of ZEKTA_TEST_PG_STATE)
#       with the installed zekta-admin and produces PDFs from it with the installed zekta-docs as a
#       desk user of the group zekta-docs, then purges the package and checks nothing of it stays.
# Installing needs root (or sudo without a password). Two runs take turns; a package that was on
# the machine before is never touched.
set -euo pipefail

mode=${1:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif sudo -n true 2> /dev/null; then sudo -n "$@"
  else fail "installing a package needs root or sudo without a password"
  fi
}

# apt-get as root, non-interactive, waiting for another dpkg to finish.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}

the_deb() {
  local out=$1 debs
  debs=("$out"/zekta-docs_*_amd64.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zekta-docs_*_amd64.deb in $out: ${debs[*]}"
  echo "${debs[0]}"
}

build() {
  local build=$1 out=$2 deb version depends contents
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack"; }
  deb=$(the_deb "$out")

  # One version: the file name's, the control file's and the programs' own.
  version=$(dpkg-deb -f "$deb" Version)
  [ "$(basename "$deb")" = "zekta-docs_${version}_amd64.deb" ] || fail "name $(basename "$deb") vs version $version"
  [ "$("$build/bin/zekta-docs" --version)" = "zekta-docs $version" ] || fail "zekta-docs --version"
  [ "$("$build/bin/zekta-admin" --version)" = "zekta-admin $version" ] || fail "zekta-admin --version"

  # Run-time packages by name; no development package, no compiler.
  depends=$(dpkg-deb -f "$deb" Depends)
  for p in libqt6widgets6 libqt6sql6-sqlite libqt6sql6-psql libqscintilla2-qt6 libreoffice-writer ure \
           libuno-sal3 libcups2 libxlsxwriter libzip4 libqpdf qt6-translations-l10n; do
    [[ ", $depends" == *", $p"* ]] || fail "Depends lacks $p: $depends"
  done
  if [[ "$depends" =~ -dev([ ,]|$) ]] || [[ "$depends" =~ (^|[ ,])(g\+\+|gcc|cmake) ]]; then
    fail "Depends names a build package: $depends"
  fi

  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in ./usr/bin/zekta-docs ./usr/bin/zekta-admin ./usr/share/applications/zekta-docs.desktop \
           ./usr/share/metainfo/io.github.zekta.Documentos.metainfo.xml \
           ./usr/share/icons/hicolor/scalable/apps/zekta-docs.svg \
           ./usr/share/icons/hicolor/48x48/apps/zekta-docs.png ./usr/share/icons/hicolor/256x256/apps/zekta-docs.png \
           ./usr/share/man/man1/zekta-docs.1.gz ./usr/share/man/man8/zekta-admin.8.gz \
           ./usr/share/doc/zekta-docs/copyright ./usr/share/zekta-docs/schema/postgres/zekta.sql \
           ./usr/share/zekta-docs/schema/sqlite/zekta.sql; do
    grep -qxF "$f" <<< "$contents" || fail "the package lacks $f"
  done
  if grep -q '^\./etc/' <<< "$contents"; then fail "zekta.ini must not ship in the package"; fi

  local rc=0
  lintian --fail-on error "$deb" > "$out/lintian.log" 2>&1 || rc=$?
  grep -v 'running with root privileges' "$out/lintian.log" || true
  [ "$rc" -eq 0 ] || fail "lintian reports an error"
  echo "built and checked $deb"
}

# The width and height of a PNG, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $3 * 256 + $4, $7 * 256 + $8 }'
}

install_run() {
  local out=$1 deb version backend state list rc
  deb=$(the_deb "$out")
  deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
  version=$(dpkg-deb -f "$deb" Version)
  backend=${ZEKTA_TEST_BACKEND:-}
  [ "$backend" = embedded ] || [ "$backend" = postgres ] || fail "ZEKTA_TEST_BACKEND is '$backend'"

  # One run at a time on this machine; a run killed before its purge is finished by the next.
  exec 9> /tmp/zekta-docs-package-test.lock
  flock 9
  # Globals: the exit trap reads them.
  marker=/var/tmp/zekta-docs-package-test.installed
  state=$(dpkg-query -W -f='${db:Status-Status}' zekta-docs 2> /dev/null || true)
  if [ -n "$state" ] && [ "$state" != not-installed ]; then
    [ -e "$marker" ] || fail "zekta-docs is installed on this machine ($state); the package test installs and purges it: remove it first (apt-get purge zekta-docs)"
    apt_get purge zekta-docs > /dev/null
  fi
  # Under the lock no other run uses a work folder: any left is a killed run's.
  as_root rm -rf /tmp/zekta-package.*
  work=$(mktemp -d /tmp/zekta-package.XXXXXX)
  list=$work/files
  cleanup() {
    rc=$?
    if [ -e "$marker" ]; then
      apt_get purge zekta-docs > /dev/null 2>&1 || true
      as_root rm -f "$marker"
    fi
    as_root rm -rf "$work"
    exit $rc
  }
  trap cleanup EXIT
  as_root touch "$marker"
  apt_get install --no-install-recommends "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
  dpkg -L zekta-docs > "$list"

  # The installed programs: their version, their libraries (the office's UNO libraries from its
  # own folder, the only search path they carry).
  [ "$(/usr/bin/zekta-docs --version)" = "zekta-docs $version" ] || fail "installed zekta-docs --version"
  [ "$(/usr/bin/zekta-admin --version)" = "zekta-admin $version" ] || fail "installed zekta-admin --version"
  for p in /usr/bin/zekta-docs /usr/bin/zekta-admin; do
    if ldd "$p" | grep -q 'not found'; then ldd "$p" >&2; fail "$p misses a library"; fi
    [ "$(readelf -d "$p" | grep -E 'RPATH|RUNPATH' | sed 's/.*\[\(.*\)\]/\1/')" = /usr/lib/libreoffice/program ] \
      || fail "$p: library search path $(readelf -d "$p" | grep -E 'RPATH|RUNPATH')"
  done

  # The menu entry, its icon and the AppStream metadata.
  desktop-file-validate /usr/share/applications/zekta-docs.desktop || fail "desktop-file-validate"
  grep -qx 'Name=ZEKTA Documentos' /usr/share/applications/zekta-docs.desktop || fail "desktop entry name"
  appstreamcli validate --no-net /usr/share/metainfo/io.github.zekta.Documentos.metainfo.xml > "$work/as.log" 2>&1 \
    || { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
  [ "$(png_size /usr/share/icons/hicolor/48x48/apps/zekta-docs.png)" = 48x48 ] || fail "48 px icon"
  [ "$(png_size /usr/share/icons/hicolor/256x256/apps/zekta-docs.png)" = 256x256 ] || fail "256 px icon"

  # The manual pages: found by name, rendered without a warning, in Portuguese, every option.
  local page text
  for page in "1 zekta-docs" "8 zekta-admin"; do
    set -- $page
    [ "$(man -w "$1" "$2")" = "/usr/share/man/man$1/$2.$1.gz" ] || fail "man -w $1 $2"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "/usr/share/man/man$1/$2.$1.gz" \
             2> "$work/man.err")
    [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l $2 warns"; }
    for word in NOME SINOPSE DESCRIÇÃO "STATUS DE SAÍDA" EXEMPLOS "$version"; do
      grep -qF "$word" <<< "$text" || fail "man $2 lacks \"$word\""
    done
  done
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l /usr/share/man/man1/zekta-docs.1.gz 2> /dev/null)
  for option in database company user password-file model param format output name combine jobs overwrite \
                plan pieces piece resume status join version; do
    grep -qF -- "--$option" <<< "$text" || fail "man zekta-docs lacks --$option"
  done
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l /usr/share/man/man8/zekta-admin.8.gz 2> /dev/null)
  for option in demo ini write-ini company admin-user admin-password-stdin admin version add-user role-verifier; do
    grep -qF -- "$option" <<< "$text" || fail "man zekta-admin lacks $option"
  done

  # The shared zekta.ini: the package's group alone reads it; a role password of this machine.
  [ "$(stat -c '%U:%G %a' /etc/zekta-docs/zekta.ini)" = "root:zekta-docs 640" ] \
    || fail "/etc/zekta-docs/zekta.ini is $(stat -c '%U:%G %a' /etc/zekta-docs/zekta.ini)"
  as_root grep -qE '^ROLE PASSWORD=[A-Za-z0-9]{24}$' /etc/zekta-docs/zekta.ini || fail "no role password of its own"

  # A desk user: "nobody" with the group zekta-docs, in a folder of its own, no display.
  as_root chown nobody: "$work"
  as_root chmod 755 "$work"
  desk() {
    local groups=$1; shift
    as_root env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" LANG=C.UTF-8 setpriv --reuid=nobody --regid=nogroup $groups -- "$@"
  }
  as_root install -d -o nobody -g nogroup -m 700 "$work/home" "$work/tmp" "$work/out"
  local database admin=()
  if [ "$backend" = postgres ]; then
    # shellcheck disable=SC1090
    . "$ZEKTA_TEST_PG_STATE"
    database="postgresql://$PGHOST:$PGPORT/zekta_pkg_$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    admin=(--admin-user "$PGUSER")
  else
    database=$work/demo/zekta.db
    as_root install -d -o nobody -g nogroup -m 700 "$work/demo"
  fi
  desk --groups=zekta-docs env PGPASSWORD="${PGPASSWORD:-}" /usr/bin/zekta-admin create --demo "${admin[@]}" "$database" > "$work/create.log" 2>&1 \
    || { cat "$work/create.log" >&2; fail "installed zekta-admin create --demo"; }
  printf 'gerente123\n' | as_root tee "$work/senha" > /dev/null
  as_root chown nobody: "$work/senha"
  as_root chmod 600 "$work/senha"
  desk --groups=zekta-docs /usr/bin/zekta-docs produce --database "$database" --company 1 --user GERENTE \
    --password-file "$work/senha" --model "Carta ao Cliente" --param UF=SP --format pdf \
    --output "$work/out" --name 'carta-{NOME}' > "$work/produce.log" 2>&1 \
    || { cat "$work/produce.log" >&2; fail "installed zekta-docs produce"; }
  local pdfs=("$work"/out/carta-*.pdf) pdf name
  [ -f "${pdfs[0]}" ] || fail "no PDF produced: $(ls -A "$work/out")"
  for pdf in "${pdfs[@]}"; do
    name=$(basename "$pdf" .pdf)
    name=${name#carta-}
    pdftotext -layout "$pdf" - | grep -qF "Prezado(a) $name" || fail "$pdf does not greet $name"
  done
  echo "produced ${#pdfs[@]} letters as a desk user on $backend"

  # Outside the group the shared zekta.ini stays closed, and the message says what to do.
  rc=0
  desk --clear-groups /usr/bin/zekta-docs produce --database "$database" --company 1 --user GERENTE \
    --password-file "$work/senha" --model "Carta ao Cliente" --param UF=SP --format pdf \
    --output "$work/out2" > "$work/denied.log" 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || { cat "$work/denied.log" >&2; fail "outside the group: exit $rc, not 1"; }
  grep -qF "/etc/zekta-docs/zekta.ini" "$work/denied.log" && grep -qF "grupo zekta-docs" "$work/denied.log" \
    || { cat "$work/denied.log" >&2; fail "outside the group: no word of the group"; }
  [ ! -e "$work/out2" ] || [ -z "$(ls -A "$work/out2")" ] || fail "outside the group: files were made"

  # With no shared zekta.ini, zekta-admin --write-ini makes one for a new database that the group
  # reads, and the purge takes it too.
  as_root mv /etc/zekta-docs/zekta.ini "$work/zekta.ini.package"
  local second=$work/demo/segundo.db
  [ "$backend" = postgres ] && second="${database}_2"
  as_root env PGPASSWORD="${PGPASSWORD:-}" /usr/bin/zekta-admin create --write-ini "${admin[@]}" "$second" \
    > "$work/write-ini.log" 2>&1 || { cat "$work/write-ini.log" >&2; fail "zekta-admin create --write-ini"; }
  [ "$(stat -c '%U:%G %a' /etc/zekta-docs/zekta.ini)" = "root:zekta-docs 640" ] \
    || fail "--write-ini made $(stat -c '%U:%G %a' /etc/zekta-docs/zekta.ini)"
  as_root grep -qxF "SERVER NAME=$second" /etc/zekta-docs/zekta.ini || fail "--write-ini: no SERVER NAME=$second"

  # Purged, nothing of the package stays.
  apt_get purge zekta-docs > "$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge"; }
  as_root rm -f "$marker"
  [ "$(dpkg-query -W -f='${db:Status-Status}' zekta-docs 2> /dev/null || echo not-installed)" = not-installed ] \
    || fail "zekta-docs still known to dpkg"
  local left=()
  while IFS= read -r f; do
    case "$f" in
      /usr/share/zekta-docs*|/usr/share/doc/zekta-docs*) [ -e "$f" ] && left+=("$f") ;;
      *) [ -e "$f" ] && [ ! -d "$f" ] && left+=("$f") ;;
    esac
  done < "$list"
  [ -e /etc/zekta-docs ] && left+=(/etc/zekta-docs)
  [ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
  echo "installed, used and purged $deb"
}

case "$mode" in
  build) build "${2:?BUILD_DIR}" "${3:?OUT_DIR}" ;;
  install) install_run "${2:?OUT_DIR}" ;;
  *) echo "usage: $0 build BUILD_DIR OUT_DIR | install OUT_DIR" >&2; exit 2 ;;
esac
