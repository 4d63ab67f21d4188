#!/usr/bin/env bash
# Links into OUTPUT_DIR every GStreamer plugin that installing DEB brings along on this machine:
# the plugins of the installed packages reached from the package's Depends through Depends and
# Pre-Depends (the first installed choice of each alternative, virtual packages through their
# installed providers; Recommends do not count). With GST_PLUGIN_SYSTEM_PATH_1_0 set to
# OUTPUT_DIR, GStreamer sees what a machine that installed only the package's dependencies has.
# Usage: gst_plugins_of_package.sh DEB OUTPUT_DIR
set -euo pipefail
deb="$1"
out="$2"
mkdir -p "$out"

roots="$(dpkg-deb -f "$deb" Depends)"
reached="$(dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n' |
  awk -F '\t' -v roots="$roots" '
    function name(s) { gsub(/\(.*\)/, "", s); gsub(/[ \t]/, "", s); sub(/:.*/, "", s); return s }
    $1 == "installed" {
      installed[$2] = 1; deps[$2] = $3
      n = split($4, provided, ",")
      for (i = 1; i <= n; i++) { p = name(provided[i]); if (p != "" && !(p in provider)) provider[p] = $2 }
    }
    # The installed package that satisfies one clause "a | b (>= 1) | c", or "".
    function choose(clause,   alts, n, i, a) {
      n = split(clause, alts, "|")
      for (i = 1; i <= n; i++) {
        a = name(alts[i])
        if (a in installed) return a
        if (a in provider) return provider[a]
      }
      return ""
    }
    function visit(list,   clauses, n, i, p) {
      n = split(list, clauses, ",")
      for (i = 1; i <= n; i++) {
        p = choose(clauses[i])
        if (p != "" && !(p in seen)) { seen[p] = 1; queue[++tail] = p }
      }
    }
    END {
      visit(roots)
      for (head = 1; head <= tail; head++) visit(deps[queue[head]])
      for (p in seen) print p
    }')"

# The plugin files that the file lists of the reached packages name (dpkg's database keeps one
# list per package: <name>.list or <name>:<arch>.list).
grep -E '/gstreamer-1\.0/libgst[^/]*\.so$' /var/lib/dpkg/info/*.list |
  awk -v reached="$reached" '
    BEGIN { n = split(reached, r, "\n"); for (i = 1; i <= n; i++) keep[r[i]] = 1 }
    {
      list = $0; sub(/:\/.*/, "", list); file = substr($0, length(list) + 2)
      owner = list; sub(/.*\//, "", owner); sub(/\.list$/, "", owner); sub(/:.*/, "", owner)
      if (owner in keep) print file
    }' | xargs -r ln -sf -t "$out"
echo "$(ls "$out" | wc -l) GStreamer plugins come with the package's dependencies"
