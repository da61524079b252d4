#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the tree holds
# exactly what a desktop and man need, and that the validators accept it.
#   install_tree.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3
skip=77
id=org.example.Fathomer

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-deps --test installs it)"
        exit $skip
    fi
done

prefix=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$prefix" "$scratch"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }

expected=(
    bin/fathomer
    lib/fathomer/fathomer-window.so
    share/applications/$id.desktop
    share/doc/fathomer/changelog.gz
    share/doc/fathomer/copyright
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/fathomer.1.gz
    share/metainfo/$id.metainfo.xml
)
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[[ "$actual" == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]] ||
    fail "installed files differ from the expected set:"$'\n'"$actual"

binary=$prefix/bin/fathomer
[[ -x "$binary" ]] || fail "bin/fathomer is not executable"
# Privilege is never granted by installing: no setuid or setgid bit, and no
# file capability.
[[ ! -u "$binary" && ! -g "$binary" ]] || fail "bin/fathomer has a setuid or setgid bit"
if command -v getcap >/dev/null && [[ -n "$(getcap "$binary")" ]]; then
    fail "bin/fathomer carries a file capability: $(getcap "$binary")"
fi

# The installed program opens its window from the installed module, and a
# run without a window maps neither the module nor the widget libraries.
module=$prefix/lib/fathomer/fathomer-window.so
[[ ! -x "$module" ]] || fail "lib/fathomer/fathomer-window.so is executable"
QT_QPA_PLATFORM=offscreen "$binary" &
window=$!
mapped=
for _ in $(seq 200); do
    grep -qF "$module" "/proc/$window/maps" 2>/dev/null && { mapped=yes; break; }
    kill -0 "$window" 2>/dev/null || break
    sleep 0.05
done
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
[[ -n $mapped ]] || fail "the installed program did not open its window from $module"
mkfifo "$scratch/list"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" -f "$scratch/list" \
    >/dev/null 2>&1 &
ranking=$!
# Held open, so the run waits reading its list.
exec {list}>"$scratch/list"
sleep 0.5
maps=$(cat "/proc/$ranking/maps" 2>/dev/null || true)
kill "$ranking" 2>/dev/null || true
wait "$ranking" 2>/dev/null || true
exec {list}>&-
[[ -n $maps ]] || fail "fathomer -f - ended before its memory map was read"
! grep -qE 'fathomer-window|libQt6(Gui|Widgets)' <<<"$maps" ||
    fail "fathomer -f - maps the window's libraries"

cmp -s "$source/resources/fathomer.svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ||
    fail "the installed icon is not resources/fathomer.svg"

desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
# The entry must start the installed program and name the installed icon.
grep -qx "Exec=fathomer" "$desktop" || fail "Exec is not the installed binary"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -qx "Categories=Network;Monitor;" "$desktop" || fail "Categories is not Network;Monitor;"

appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli rejects $id.metainfo.xml"
# The tree check also sees that the launchable names an installed entry.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli rejects the installed tree"

# One version and one date for the release everywhere it is named: the
# manual page, the changelog's latest entry and the metainfo's latest release.
read -r page_date page_version < <(zcat "$prefix/share/man/man1/fathomer.1.gz" |
    sed -n 's/^\.TH FATHOMER 1 \([0-9-]*\) "Fathomer \([^"]*\)".*/\1 \2/p')
changelog=$(zcat "$prefix/share/doc/fathomer/changelog.gz")
log_version=$(sed -n '1s/^fathomer (\([^)]*\)).*/\1/p' <<<"$changelog")
log_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' <<<"$changelog" | head -1)" +%F)
read -r info_version info_date < <(sed -n \
    's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' \
    "$prefix/share/metainfo/$id.metainfo.xml" | head -1)
[[ "$page_version" == "$log_version" && "$log_version" == "$info_version" ]] ||
    fail "versions differ: manual page $page_version, changelog $log_version, metainfo $info_version"
[[ "$page_date" == "$log_date" && "$log_date" == "$info_date" ]] ||
    fail "dates differ: manual page $page_date, changelog $log_date, metainfo $info_date"

echo "installed tree is complete and valid"
