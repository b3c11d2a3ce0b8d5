#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: the Debian packages (only the missing
# ones) and the page's npm packages. Safe to run again; both README commands start with it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format clang-tidy
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev libasio-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libbrotli-dev libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev libxrandr-dev
  # running and testing without a desktop
  xvfb xauth dbus dbus-x11 gnome-keyring minisign chromium strace libglib2.0-bin
  # what the install benchmark compares with
  aria2
  # the page's toolchain
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# A machine may carry its own Node.js build (node on PATH without Debian's package).
if command -v node >/dev/null; then
  missing=("${missing[@]/nodejs}")
fi
missing=(${missing[@]+"${missing[@]}"})

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's build tool needs Node.js 20.19 or newer.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "setup: Node.js 20.19 or newer is needed, found $(node --version)" >&2
  exit 1
fi

if [ -f web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error && npm run --silent build -- --logLevel warn)
fi
