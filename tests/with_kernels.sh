#!/bin/sh
# Runs a test program with varnox forced to one set of kernels; says it is
# skipped (77) where this build or this processor has no such set.
#
#   with_kernels.sh SET VARNOX TEST-PROGRAM [ARGUMENTS...]
set -u
set=$1 varnox=$2
shift 2
if ! VARNOX_KERNELS=$set "$varnox" /Upper </dev/null >/dev/null 2>&1; then
  echo "skipped: no set of kernels \"$set\" for this build or processor"
  exit 77
fi
VARNOX_KERNELS=$set exec "$@"
