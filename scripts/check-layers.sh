#!/usr/bin/env bash
# Fails on an #include that runs against the layer order: a layer's sources may include headers
# of their own layer and of the layers below it, never of a layer above nor of a sibling on the
# same level. And only platform/ includes the operating system's own headers. docs/ARCHITECTURE.md
# quotes the table below; this is where it is kept. Inside a folder, no circle of includes
# between its components (a header and its sources: scripts/lib/component-circles.py), but the
# ones listed in KNOWN_CIRCLES, which may only shrink.
#
#   scripts/check-layers.sh [ROOT]    check the tree at ROOT (default: this repository)
#   scripts/check-layers.sh --self-test
set -uo pipefail

# layer  level  (same level = siblings)
LAYERS='
core      0
platform  1
firmware  1
protocol  2
bsl       2
session   3
web       3
archive   3
app       4
cli       5
gui       5
sign      5
'
# Folders outside the order with a rule of their own: the folders they may include.
# The simulated instrument stands in for the hardware, so it must not share the updater's code
# beyond the logs and tables of core/ and the image format of firmware/.
TOOLS='
sim  core firmware sim
'
# tests/, fuzz/, bench/ and scripts/ may include anything.

# Headers of the operating system (POSIX, Linux, Windows) that only platform/ and the test tools use.
SYSTEM_HEADERS='unistd\.h|fcntl\.h|termios\.h|poll\.h|signal\.h|pthread\.h|dirent\.h|pwd\.h|libudev\.h|windows\.h|sys/|linux/'

# Circles not yet taken apart, each as the folder and its components in the order the finder
# prints them. A circle that grows, or a new one, fails; one that is gone is to be taken off.
KNOWN_CIRCLES='
app: ArchivedRestore, NextRun, RecordKeeper, Resume, RunEnd, RunFrame, Station, UpdateProgress, UpdateResult, UpdateRun, UpdateSteps, Updater
'
CIRCLES_FINDER="$(cd "$(dirname "$0")" && pwd)/lib/component-circles.py"

# The circles between components of a folder that KNOWN_CIRCLES does not list.
check_circles() {
    local root=$1 bad=0 found line members
    found=$(python3 "$CIRCLES_FINDER" "$root" $(awk 'NF { print $1 }' <<<"$LAYERS$TOOLS")) || true
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        members="${line%%:*}: $(sed -nE 's/.*\([0-9]+ components: (.*)\)$/\1/p' <<<"$line")"
        if ! grep -qxF "$members" <<<"$KNOWN_CIRCLES"; then
            echo "a circle of includes in ${line}" >&2
            bad=1
        fi
    done <<<"$found"
    while IFS= read -r members; do
        [ -n "$members" ] || continue
        grep -qF "components: ${members#*: })" <<<"$(grep "^${members%%:*}:" <<<"$found")" ||
            echo "check-layers: the circle in ${members} is gone; take it off KNOWN_CIRCLES" >&2
    done <<<"$KNOWN_CIRCLES"
    return $bad
}

level_of() { awk -v l="$1" '$1 == l { print $2 }' <<<"$LAYERS"; }
tool_rule() { awk -v l="$1" '$1 == l { $1 = ""; print }' <<<"$TOOLS"; }

check_tree() {
    local root=$1 bad=0 folder file line target own target_level own_level
    for folder in $(awk 'NF { print $1 }' <<<"$LAYERS$TOOLS"); do
        [ -d "$root/$folder" ] || continue
        while IFS= read -r hit; do
            file=${hit%%:*}
            line=${hit#*:}
            line=${line%%:*}
            target=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/p' <<<"${hit#*:*:}")
            [ -n "$target" ] || continue
            own=${file#"$root"/}
            own=${own%%/*}
            local why=""
            if [[ "$target" == *..* ]]; then
                why="climbs out of its folder"
            elif [[ "$target" != */* ]]; then
                continue  # beside the including file: its own layer
            else
                target=${target%%/*}
                if [ -n "$(tool_rule "$own")" ]; then
                    [[ " $(tool_rule "$own") " == *" $target "* ]] || why="$own/ may include only$(tool_rule "$own")"
                else
                    own_level=$(level_of "$own")
                    target_level=$(level_of "$target")
                    if [ "$target" = "$own" ]; then
                        :
                    elif [ -z "$target_level" ]; then
                        why="$target/ is no layer of the updater"
                    elif [ "$target_level" -gt "$own_level" ]; then
                        why="$target/ is above $own/"
                    elif [ "$target_level" -eq "$own_level" ]; then
                        why="$target/ is beside $own/"
                    fi
                fi
            fi
            if [ -n "$why" ]; then
                echo "${file#"$root"/}:$line: includes \"$(sed -nE 's/^[^"]*"([^"]*)".*/\1/p' <<<"${hit#*:*:}")\": $why" >&2
                bad=1
            fi
        done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" \
                     --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' 2>/dev/null)
    done
    for folder in $(awk 'NF && $1 != "platform" { print $1 }' <<<"$LAYERS"); do
        [ -d "$root/$folder" ] || continue
        while IFS= read -r hit; do
            echo "${hit%%:*}:$(cut -d: -f2 <<<"$hit"): an operating-system header outside platform/" | sed "s|^$root/||" >&2
            bad=1
        done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($SYSTEM_HEADERS)" "$root/$folder" \
                     --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' 2>/dev/null)
    done
    return $bad
}

self_test() {
    local tmp
    tmp=$(mktemp -d) || return 1
    trap 'rm -rf "$tmp"' RETURN
    mkdir -p "$tmp/core" "$tmp/platform" "$tmp/protocol" "$tmp/session"
    printf '#include <unistd.h>\n#include "core/A.h"\n' >"$tmp/platform/F.cpp"
    printf '#include "core/A.h"\n' >"$tmp/protocol/P.cpp"
    printf '#include "protocol/P.h"\n#include "core/A.h"\n' >"$tmp/session/S.cpp"
    printf '#include "session/S.h"\n' >"$tmp/session/T.h"
    check_tree "$tmp" 2>/dev/null || { echo "check-layers self-test: a sound tree was refused" >&2; return 1; }
    check_circles "$tmp" 2>/dev/null || { echo "check-layers self-test: a tree without circles was refused" >&2; return 1; }
    # S includes T, T includes S: a circle.
    printf '#include "session/T.h"\n' >>"$tmp/session/S.cpp"
    if check_circles "$tmp" 2>/dev/null; then
        echo "check-layers self-test: a circle between session/S and session/T passed" >&2
        return 1
    fi
    rm "$tmp/session/T.h"
    printf '#include "protocol/P.h"\n#include "core/A.h"\n' >"$tmp/session/S.cpp"
    local case
    for case in 'core/C.h:#include "session/S.h"' 'protocol/Q.cpp:#include "bsl/B.h"' \
                'protocol/R.cpp:#include "../session/S.h"' 'core/D.cpp:#include "tests/support/T.h"' \
                'session/U.cpp:#include <unistd.h>'; do
        printf '%s\n' "${case#*:}" >"$tmp/${case%%:*}"
        if check_tree "$tmp" 2>/dev/null; then
            echo "check-layers self-test: ${case%%:*} (${case#*:}) passed" >&2
            return 1
        fi
        rm "$tmp/${case%%:*}"
    done
    echo "check-layers self-test: passed"
}

case "${1:-}" in
    --self-test) self_test ;;
    *)
        root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
        status=0
        check_tree "$root" || status=1
        check_circles "$root" || status=1
        if [ $status -eq 0 ]; then
            echo "check-layers: every include follows the layer order, and no new circle of includes"
        else
            echo "check-layers: includes against the layer order or in a circle (see docs/ARCHITECTURE.md)" >&2
            exit 1
        fi
        ;;
esac
