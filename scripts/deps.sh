#!/usr/bin/env bash
# Installs what the build and the tests need and is missing: the Debian packages
# listed in deps/debian-packages.txt, then the page packages from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' deps/debian-packages.txt)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo=()
  [[ $(id -u) == 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page packages: reinstall whenever the lock file differs from the one installed.
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.lock-stamp
  if ! cmp -s ui/package-lock.json "$stamp"; then
    echo "deps: npm ci in ui/"
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    cp ui/package-lock.json "$stamp"
  fi
fi

# The Windows build's WebView2 SDK (skipped, with a line saying so, without dotnet).
scripts/webview2.sh
