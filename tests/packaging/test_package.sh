#!/usr/bin/env bash
# Builds the Debian package, has lintian check it, unpacks it into a scratch root and checks that
# the program, its desktop entry, its icons, its copyright file and its AppStream description are
# there, that the entry and the description validate, and that the program the entry names starts
# and keeps running.
set -euo pipefail

build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build_dir"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
package=$(ls "$scratch"/out/tidora_*.deb)
echo "package: $(basename "$package")"

dpkg-deb --info "$package" | tee "$scratch/info"
grep -q "Package: tidora" "$scratch/info"
grep -Eq "Depends:.*libqt6widgets6" "$scratch/info"
grep -Eq "Depends:.*libqcoro6core0" "$scratch/info"
grep -Eq "Depends:.*qt6-qpa-plugins" "$scratch/info"
grep -Eq "Depends:.*libqt6sql6-sqlite" "$scratch/info"
grep -Eq "Depends:.*shared-mime-info" "$scratch/info"

# Lintian at its most exacting, its informational and pedantic tags included: any tag fails the
# test. One is expected of a build that does not optimize, where the compiler cannot fortify calls
# (the packaged builds, Release among them, do): there, and only there, it is let pass.
case ${2:-} in
    Release | RelWithDebInfo | MinSizeRel) unoptimized=() ;;
    *) unoptimized=(--suppress-tags hardening-no-fortify-functions) ;;
esac
lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
    "${unoptimized[@]}" "$package"
# What lintian cannot see without fortified calls: the executable is position-independent, its
# relocations are read-only and bound at start, and its stack is protected.
unpacked=$scratch/check
dpkg -x "$package" "$unpacked"
binary=$unpacked/usr/bin/tidora
grep -q "Type: *DYN" <<<"$(readelf -h "$binary")"
grep -Eq "FLAGS.*BIND_NOW" <<<"$(readelf -d "$binary")"
grep -q "GNU_RELRO" <<<"$(readelf -l "$binary")"
grep -q " U __stack_chk_fail" <<<"$(nm -D "$binary")"
grep -q "Recommends:.*bash-completion" "$scratch/info"

root=$scratch/root
dpkg -x "$package" "$root"
test -s "$root/usr/share/doc/tidora/copyright"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$root/usr/share/doc/tidora/copyright"
metainfo=$root/usr/share/metainfo/org.tidora.Tidora.metainfo.xml
test -s "$metainfo"
appstreamcli validate --no-net "$metainfo"
grep -q "<launchable type=\"desktop-id\">tidora.desktop</launchable>" "$metainfo"
test -x "$root/usr/bin/tidora"
entry=$root/usr/share/applications/tidora.desktop
test -f "$entry"
desktop-file-validate "$entry"
for size in 16 24 32 48 64 128 256 512; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tidora.png
    test -s "$icon"
done
grep -qx "Icon=tidora" "$entry"

# Start what the entry's Exec line names, from the unpacked root, and see that it stays up.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=$root/usr/bin/${exec_line%% *}
export QT_QPA_PLATFORM=offscreen
"$program" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || true
    echo "the program ended by itself right after starting"
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true

# The command line runs from the unpacked root without any display, and bash completes it.
# Its journal is the scratch root's, not the user's; undo completes the journal's run ids.
export XDG_DATA_HOME=$scratch/data
folder=$scratch/folder
mkdir "$folder"
touch "$folder/a.jpg" "$folder/b.pdf"
result=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tidora" sort "$folder")
test "$result" = "Successfully sorted 2 files!"
completion=$root/usr/share/bash-completion/completions/tidora
test -f "$completion"
bash -c "source '$completion'; COMP_WORDS=(tidora so); COMP_CWORD=1; _tidora; test \"\${COMPREPLY[*]}\" = sort"
PATH=$root/usr/bin:$PATH bash -c "source '$completion'; COMP_WORDS=(tidora undo ''); COMP_CWORD=2; _tidora
    test \"\${COMPREPLY[*]}\" = 1"
