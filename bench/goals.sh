# Sourced by the bench scripts: `goal` prints one measured figure beside its goal and says
# whether it was met; bench/all.sh counts the verdicts that the scripts append to
# $BENCH_VERDICTS.

# goal NAME VALUE at-most|at-least LIMIT [UNIT]
goal() {
  local name=$1 value=$2 way=$3 limit=$4 unit=${5:-} verdict
  case $way in
    at-most) verdict=$(awk "BEGIN { print ($value <= $limit) ? \"ok\" : \"MISSED\" }") ;;
    at-least) verdict=$(awk "BEGIN { print ($value >= $limit) ? \"ok\" : \"MISSED\" }") ;;
    *) echo "goal: unknown way $way" >&2; return 2 ;;
  esac
  printf '%s: %s%s (goal: %s %s%s) %s\n' "$name" "$value" "$unit" "${way/-/ }" "$limit" "$unit" \
    "$verdict"
  [ -n "${BENCH_VERDICTS:-}" ] && echo "$verdict" >>"$BENCH_VERDICTS"
  return 0
}
