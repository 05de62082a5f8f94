# What every screenshot script does, sourced by each from the repository's
# root: builds one screenshot test and runs it in a real X window under
# Xvfb, saving its pictures in one folder.

# screenshot_run PROGRAM BUILD_DIR OUT_DIR builds the test program PROGRAM in
# BUILD_DIR and runs it with its pictures going to OUT_DIR (made when
# missing). Leaves both folders, made absolute, in $build and $out for what
# the script does with the pictures next.
screenshot_run() {
  local program=$1
  build=$(realpath "$2")
  out=$(realpath -m "$3")
  cmake --build "$build" --target "$program" >/dev/null
  mkdir -p "$out"
  export KESTRUM_DATA_DIR="$build/kestrum/data"
  export KESTRUM_SCREENSHOTS="$out"
  export QT_QPA_PLATFORM=xcb
  export TZ=${TZ:-UTC}
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/$program"
}
