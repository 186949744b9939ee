#!/usr/bin/env bash
# scripts/run.sh starts the program in its runnable folder with the arguments that follow the folder, and
# nothing else: a stand-in Veloq writes down where it runs and what it was given.
set -euo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/dist"
cat >"$work/dist/Veloq" <<'PROGRAM'
#!/usr/bin/env bash
pwd >where
printf '%s\n' "$#" "$@" >arguments
PROGRAM
chmod +x "$work/dist/Veloq"
VELOQ_COM_REGISTRY="$work/classes.ini" "$run" "$work/dist" 2>/dev/null
[ "$(cat "$work/dist/where")" = "$(cd "$work/dist" && pwd)" ] || { echo "not started in its folder"; exit 1; }
[ "$(head -n1 "$work/dist/arguments")" = 0 ] || { echo "given: $(tail -n +2 "$work/dist/arguments")"; exit 1; }
VELOQ_COM_REGISTRY="$work/classes.ini" "$run" "$work/dist" --one "two words" 2>/dev/null
[ "$(cat "$work/dist/arguments")" = "$(printf '%s\n' 2 --one 'two words')" ] ||
  { echo "given: $(tail -n +2 "$work/dist/arguments")"; exit 1; }
echo "run.sh passes the program only the arguments after the folder"
