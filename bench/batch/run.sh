#!/usr/bin/env bash
# Times `valdenta-cli batch` end to end on generated hourly weather: wall clock
# with hyperfine, peak resident memory with /usr/bin/time; then the same
# weather as the agency's download against plain CSV (10 stations side by
# side), which must reach at least 80 % of the plain CSV's speed.
#   run.sh GENERATOR CLI WORKDIR [ROWS] [THREADS]   (defaults: 1000000 rows, 2 threads)
set -euo pipefail
gen=$1 cli=$2 work=$3 rows=${4:-1000000} threads=${5:-2}

mkdir -p "$work"
input=$work/weather-$rows.csv
output=$work/out.csv
[[ -s $input ]] || "$gen" "$rows" 1000 >"$input"
command="$cli batch $input --threads $threads -o $output"

hyperfine --warmup 1 --runs 5 --export-csv "$work/batch.csv" "$command"
awk -F, -v rows="$rows" 'NR == 2 { printf "%d rows in %.3f s (mean): %.0f rows/s\n", rows, $2, rows / $2 }' \
  "$work/batch.csv"
/usr/bin/time -f "peak RSS %M KiB, %e s wall, %U s user, %S s system" $command

# The download has no Albedo, Ch, Beta, Ld or G: the plain CSV's columns for
# them are dropped, so that both runs take the same values from --set.
plain=$work/plain-$rows.csv
download=$work/jma-$rows.csv
[[ -s $plain ]] || "$gen" "$rows" 10 | cut -d, -f1-6,10 >"$plain"
[[ -s $download ]] || "$gen" --jma "$rows" 10 >"$download"
sets="--set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set Ld=350 --set G=0"
hyperfine --warmup 1 --runs 5 --export-csv "$work/formats.csv" \
  -n csv "$cli batch $plain --threads $threads $sets -o $output" \
  -n jma "$cli batch $download --threads $threads $sets -o $output"
awk -F, -v rows="$rows" '
  NR == 2 { csv = $2 } NR == 3 { jma = $2 }
  END { printf "download %.0f rows/s, plain CSV %.0f rows/s: %.0f %% of the plain speed\n",
               rows / jma, rows / csv, 100 * csv / jma }' "$work/formats.csv"
