#!/usr/bin/env bash
# Redraws icon.png (the window and tray icon, 256 x 256 with transparency) from icon.svg with
# Debian's chromium; run it after changing the drawing and commit both files.
set -euo pipefail
cd "$(dirname "$0")"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
  --default-background-color=00000000 --window-size=256,256 \
  --screenshot="$PWD/icon.png" "file://$PWD/icon.svg" 2>/dev/null
