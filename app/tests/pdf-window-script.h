// Shell pieces of the PDF screen's window checks: ostrane started on a home under an X server
// the caller runs (xvfb-run), and pictures of its window taken once its drawing settled.
#pragma once

namespace pdf_window_test {

/// Defines, for a script run under xvfb-run with `work` set: the fixed surroundings of the
/// program (zone, language, scale, folders under $work), `start_ostrane HOME ERR ARGS...` (sets
/// $pid and $id, the window; status 3 when no window showed) and `settled_shot ID FILE` (grabs
/// the window once two grabs half a second apart are the same, up to a minute).
constexpr const char kScriptPrelude[] = R"SH(set -u
export TZ=UTC LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_ostrane() {
    home=$1 err=$2
    shift 2
    "$program" --home "$home" "$@" 2>"$err" &
    pid=$!
    id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
    if [ -z "$id" ]; then kill $pid; cat "$err" >&2; return 3; fi
    # Keys go to the window under the pointer (no window manager runs).
    xdotool mousemove --window "$id" 2 2
}
settled_shot() {
    prev="$work/prev.png" now="$work/now.png" same=0
    import -window "$1" "$prev" || return 1
    for i in $(seq 1 120); do
        sleep 0.5
        import -window "$1" "$now" || return 1
        differ=$(compare -metric AE "$prev" "$now" null: 2>&1) || true
        if [ "${differ%%.*}" -le 0 ] 2>/dev/null; then same=$((same + 1)); else same=0; fi
        if [ $same -ge 2 ]; then cp "$now" "$2"; return 0; fi
        mv "$now" "$prev"
    done
    echo "the window never settled" >&2
    return 1
}
stop_ostrane() {
    kill -0 $pid || { echo "ostrane ended early" >&2; return 4; }
    kill -TERM $pid
    wait $pid
}
)SH";

} // namespace pdf_window_test
