#!/usr/bin/env bash
# scripts/check-includes.sh on a tree of one file each time: the system headers a room may include and the
# ones it may not, whatever else the file holds.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
# file, the header it includes, and whether the check passes it
while read -r file header passes; do
  rm -rf "$work/tree" && mkdir -p "$work/tree/$(dirname "$file")"
  printf '// a file\n#include <%s>\n' "$header" >"$work/tree/$file"
  git -C "$work/tree" init -q
  if output=$(cd "$work/tree" && "$check" 2>&1); then result=yes; else result=no; fi
  if [ "$result" != "$passes" ]; then
    echo "$file including <$header>: passed=$result, expected $passes: $output"
    failed=1
  elif [ "$result" = no ] && ! grep -q "^$file:2: " <<<"$output"; then
    echo "$file including <$header> failed without naming the line: $output"
    failed=1
  fi
done <<'CASES'
platform/win32/File.cpp unistd.h yes
platform/net/Socket.cpp sys/socket.h yes
platform/mfc/Window.cpp spawn.h no
app/Window.cpp vector yes
app/Window.cpp ctime yes
app/Window.cpp unistd.h no
app/Window.cpp time.h no
boxlink/Link.cpp arpa/inet.h no
records/Archive.cpp sys/stat.h no
decodefilter/Server.cpp dlfcn.h no
media/Pack.cpp emmintrin.h yes
media/Snap.cpp sys/file.h no
h264/Decoder.cpp cpuid.h yes
h264/Decoder.cpp unistd.h no
CASES
[ "$failed" -eq 0 ] && echo "check-includes holds the system headers to their rooms"
exit "$failed"
