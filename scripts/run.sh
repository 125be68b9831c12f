#!/usr/bin/env bash
# Installs what is missing, builds the widget and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
bash scripts/build.sh
exe=build/native/src/veltrane
if [ ! -x "$exe" ]; then
  echo "the executable is not part of this build yet; the page is in dist/" >&2
  exit 1
fi
exec "$exe"
