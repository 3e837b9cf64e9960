#!/usr/bin/env bash
# Frames per second of the same scene in Marrow (software renderer, SDL's dummy video driver) and
# in pygame (Debian's python3-pygame, run by the system python3), interleaved, median of ROUNDS.
#
#   bench/graphics/run.sh [marrow-binary] [rounds]
set -u
here=$(cd "$(dirname "$0")" && pwd)
marrow=$(realpath "${1:-$here/../../build/release/marrow}")
rounds=${2:-5}
export SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software

marrow_fps=()
pygame_fps=()
for ((r = 1; r <= rounds; r++)); do
    marrow_fps+=("$("$marrow" "$here/scene.mw")")
    pygame_fps+=("$(/usr/bin/python3 "$here/scene.py")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
m=$(median "${marrow_fps[@]}")
p=$(median "${pygame_fps[@]}")
printf '%-8s %10s   %s\n' "" "fps" "runs"
printf '%-8s %10.1f   %s\n' marrow "$m" "${marrow_fps[*]}"
printf '%-8s %10.1f   %s\n' pygame "$p" "${pygame_fps[*]}"
awk -v m="$m" -v p="$p" 'BEGIN {printf "marrow / pygame: %.2f\n", m / p}'
