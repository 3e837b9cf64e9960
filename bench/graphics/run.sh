#!/usr/bin/env bash
# Frames per second of the same scene in Marrow (software renderer, SDL's dummy video driver) and
# in pygame (Debian's python3-pygame, run by the system python3), interleaved, median of ROUNDS.
#
#   bench/graphics/run.sh [marrow-binary] [rounds] [scene]
#
# scene: "shapes" (scene.mw, scene.py: filled circles and rectangles, the default) or "sprites"
# (sprites.mw, sprites.py: turned, half-transparent sprites and text labels).
#
# "wall" is what each program measures itself over its 300 frames. "cpu" is 300 frames divided
# by the processor time of the run less that of a run drawing no measured frame (start-up, SDL
# and pygame set-up and warm-up): on a machine shared with other work it is the steadier figure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
marrow=$(realpath "${1:-$here/../../build/release/marrow}")
rounds=${2:-5}
case ${3:-shapes} in
shapes) name=scene ;;
sprites) name=sprites ;;
*)
    echo "scene must be shapes or sprites" >&2
    exit 2
    ;;
esac
export SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/$name.mw" "$work/scene.mw"
sed 's/^let FRAMES = 300$/let FRAMES = 0/' "$here/$name.mw" >"$work/scene0.mw"
# The sprite scene reads sprite.png from the folder it runs in.
cd "$work" || exit 1
[[ $name == sprites ]] && /usr/bin/python3 "$here/make_sprite.py" sprite.png

# cpu_of <command...>: the user plus system seconds the command took; its output goes to $work/out.
cpu_of() {
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/out"
    awk '{print $1 + $2}' "$work/time"
}

marrow_wall=() marrow_cpu=() pygame_wall=() pygame_cpu=()
for ((r = 1; r <= rounds; r++)); do
    full=$(cpu_of "$marrow" "$work/scene.mw")
    marrow_wall+=("$(cat "$work/out")")
    base=$(cpu_of "$marrow" "$work/scene0.mw")
    marrow_cpu+=("$(awk -v f="$full" -v b="$base" 'BEGIN {print 300 / (f - b)}')")
    full=$(cpu_of /usr/bin/python3 "$here/$name.py")
    pygame_wall+=("$(cat "$work/out")")
    base=$(BENCH_FRAMES=0 cpu_of /usr/bin/python3 "$here/$name.py")
    pygame_cpu+=("$(awk -v f="$full" -v b="$base" 'BEGIN {print 300 / (f - b)}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mw=$(median "${marrow_wall[@]}") mc=$(median "${marrow_cpu[@]}")
pw=$(median "${pygame_wall[@]}") pc=$(median "${pygame_cpu[@]}")
printf '%-16s %12s %12s\n' "" "fps (wall)" "fps (cpu)"
printf '%-16s %12.0f %12.0f\n' marrow "$mw" "$mc" pygame "$pw" "$pc"
awk -v mw="$mw" -v pw="$pw" -v mc="$mc" -v pc="$pc" \
    'BEGIN {printf "%-16s %12.2f %12.2f\n", "marrow / pygame", mw / pw, mc / pc}'
