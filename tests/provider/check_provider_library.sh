#!/usr/bin/env bash
# Fails unless the provider exports OSSL_provider_init and nothing else, and
# needs neither libzarn nor Qt to load (the catalogue loads libzarn when a
# key is first looked up).
# Usage: check_provider_library.sh PROVIDER
set -euo pipefail
provider=$1
exported=$(nm -D --defined-only "$provider" | awk 'NF >= 3 { print $3 }' | sort)
if [ "$exported" != "OSSL_provider_init" ]; then
  echo "check_provider_library: exported: $exported" >&2
  exit 1
fi
needed=$(readelf -d "$provider" | awk '/NEEDED/ { print $5 }')
if grep -E 'libzarn|libQt' <<<"$needed"; then
  echo "check_provider_library: needs the libraries above to load" >&2
  exit 1
fi
echo "OSSL_provider_init exported, nothing else; needs neither libzarn nor Qt"
