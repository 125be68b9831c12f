#!/usr/bin/env bash
# Installs what is missing, builds the widget and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
bash scripts/build.sh veltrane
exec build/native/src/veltrane
