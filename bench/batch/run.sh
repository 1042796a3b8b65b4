#!/usr/bin/env bash
# Times `valdenta-cli batch` end to end on generated hourly weather, with 1 and
# 2 threads, to a file and to /dev/null, against the numpy peer on the same
# rows in the same run (compare.py); then the peak memory of one run.
#   run.sh GENERATOR CLI WORKDIR [ROWS] [ROUNDS] [BASELINE_CLI]
#   (defaults: 1000000 rows, 3 rounds; BASELINE_CLI: an older build to compare with)
set -euo pipefail
gen=$1 cli=$2 work=$3 rows=${4:-1000000} rounds=${5:-3} baseline=${6:-}

mkdir -p "$work"
input=$work/weather-$rows.csv
[[ -s $input ]] || "$gen" "$rows" 1000 >"$input"

/usr/bin/python3 "$(dirname "$0")/compare.py" --cli "$cli" --input "$input" --work "$work" \
  --rounds "$rounds" ${baseline:+--baseline "$baseline"}
