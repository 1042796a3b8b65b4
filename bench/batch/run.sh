#!/usr/bin/env bash
# Times `valdenta-cli batch` end to end on generated hourly weather, with 1 and
# 2 threads, to a file and to /dev/null, against the numpy peer on the same
# rows in the same run (compare.py); then the same weather as the agency's
# download against plain CSV (10 stations side by side, 2 threads), which must
# reach at least 80 % of the plain CSV's speed.
#   run.sh GENERATOR CLI WORKDIR [ROWS] [ROUNDS] [BASELINE_CLI]
#   (defaults: 1000000 rows, 3 rounds; BASELINE_CLI: an older build to compare with)
set -euo pipefail
gen=$1 cli=$2 work=$3 rows=${4:-1000000} rounds=${5:-3} baseline=${6:-}

mkdir -p "$work"
input=$work/weather-$rows.csv
[[ -s $input ]] || "$gen" "$rows" 1000 >"$input"

/usr/bin/python3 "$(dirname "$0")/compare.py" --cli "$cli" --input "$input" --work "$work" \
  --rounds "$rounds" ${baseline:+--baseline "$baseline"}

# The download has no Albedo, Ch, Beta, Ld or G: the plain CSV's columns for
# them are dropped, so that both runs take the same values from --set.
plain=$work/plain-$rows.csv
download=$work/jma-$rows.csv
[[ -s $plain ]] || "$gen" "$rows" 10 | cut -d, -f1-6,10 >"$plain"
[[ -s $download ]] || "$gen" --jma "$rows" 10 >"$download"
sets="--set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set Ld=350 --set G=0"
hyperfine --warmup 1 --runs 5 --export-csv "$work/formats.csv" \
  -n csv "$cli batch $plain --threads 2 $sets -o $work/out.csv" \
  -n jma "$cli batch $download --threads 2 $sets -o $work/out.csv"
awk -F, -v rows="$rows" '
  NR == 2 { csv = $2 } NR == 3 { jma = $2 }
  END { printf "download %.0f rows/s, plain CSV %.0f rows/s: %.0f %% of the plain speed\n",
               rows / jma, rows / csv, 100 * csv / jma }' "$work/formats.csv"
