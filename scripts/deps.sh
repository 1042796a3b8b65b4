#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Valdenta need,
# and the locales that its tests use.  Idempotent and quiet: apt and localedef
# run only when something is missing.
set -euo pipefail

packages=(
  # compiler, build system, test and benchmark frameworks
  g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev
  # the window: Qt 6 Widgets, Qt's Japanese texts, the SVG plugin for the icon, its
  # font; for tests and screenshots a virtual X server, a key driver, xprop and
  # xwininfo, a window manager and a screen grabber
  qt6-base-dev qt6-translations-l10n libqt6svg6 fonts-ipafont-gothic
  xvfb xauth xdotool x11-utils jwm imagemagick
  # the charts: Qt Charts (which needs the OpenGL headers) and SVG output
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  # the command line: argument parsing; the shortest text of a double (Dragonbox,
  # header-only)
  libcli11-dev libfmt-dev
  # fuzzing with libFuzzer, and the desktop package and its checks
  clang-14 libclang-rt-14-dev dpkg-dev file desktop-file-utils appstream lintian
  # the format check
  clang-format
  # the Python package: bindings, and the modules that it and its tests use
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-xarray python3-dask
  python3-distributed python3-pytest
  # peak memory of a run, in the tests and the benchmark
  time
  # the batch benchmark's numpy peer reads and writes its table with pandas; the
  # Python package's tests of pandas arguments (the package runs without it)
  python3-pandas
  # the locales made below
  locales
  # the web edition: the engine compiled to WebAssembly, and the browser of its tests
  emscripten chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
# Node and npm for the web edition, unless a Node of another source is there.
command -v npm >/dev/null || missing+=(nodejs npm)

sudo=""
((EUID == 0)) || sudo="sudo"
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, in which the tests show that number texts ignore the
# locale, and the window's own.
installed=$(locale -a)
for name in de_DE ja_JP; do
  [[ $installed == *"$name.utf8"* ]] || $sudo localedef -i "$name" -f UTF-8 "$name.UTF-8"
done
