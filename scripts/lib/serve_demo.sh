# Sourced by the scripts and tests that run "quarvel-cli serve-demo".
#
#   start_serve_demo CLI OUT
#
# Starts CLI serve-demo in the background with its output in OUT, sets `server` to its process id
# and `url` to the address it listens on, and returns 0 once it listens; 1 when it ends first or
# has not listened within 30 s (OUT then holds what it said). Stopping it is the caller's part.
start_serve_demo() {
  local cli="$1" out="$2"
  # Made before the server starts: the loop below reads it at once.
  : > "$out"
  "$cli" serve-demo > "$out" 2>&1 &
  server=$!
  url=""
  for _ in $(seq 600); do
    url="$(sed -n '1s#^listening on \(http://127\.0\.0\.1:[0-9]*/\)$#\1#p' "$out")"
    [ -n "$url" ] && return 0
    kill -0 "$server" 2> /dev/null || return 1
    sleep 0.05
  done
  return 1
}
