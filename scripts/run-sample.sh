#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the main job on a
# sample database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
echo "built: build/run/planets (the sample run joins when planets-db lands)"
