#!/usr/bin/env bash
# Runs a test program of the headset path under the Khronos core validation layer
# (openxr-layer-corevalidation) and fails on any message the layer writes. The layer refuses the
# headless (EGL) binding, so the program draws into windows on a virtual X server of its own.
# Usage: scripts/run-under-xr-validation.sh TEST_PROGRAM [gtest options...]
set -euo pipefail
program=$1
shift
manifest=$(ls /usr/share/openxr/1/api_layers/explicit.d/*core_validation*.json 2>/dev/null | head -1 || true)
if [ -z "$manifest" ]; then
  echo "run-under-xr-validation: the core validation layer is not installed (scripts/install-deps.sh installs openxr-layer-corevalidation)" >&2
  exit 1
fi
command -v xvfb-run >/dev/null || { echo "run-under-xr-validation: xvfb-run is missing (package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
messages=$work/validation.txt
status=0
XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation \
XR_CORE_VALIDATION_EXPORT_TYPE=text \
XR_CORE_VALIDATION_FILE_NAME="$messages" \
CROQUET_XR_VALIDATION=1 \
  xvfb-run -a -s "-screen 0 640x480x24" "$program" "$@" || status=$?
if [ -s "$messages" ]; then
  echo "run-under-xr-validation: the validation layer wrote $(grep -c . "$messages") lines:" >&2
  head -40 "$messages" >&2
  exit 1
fi
exit $status
