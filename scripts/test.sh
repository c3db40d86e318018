#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, with a throwaway
# PostgreSQL server for the tests of the PostgreSQL engine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
scripts/with-postgres.sh ctest --test-dir build --output-on-failure -j "$(nproc)"
