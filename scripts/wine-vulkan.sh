#!/usr/bin/env bash
# Gives Wine a lavapipe with descriptor indexing, which Wine's vkd3d needs for every descriptor table:
# Debian 12's own lavapipe (Mesa 22.3) lacks it. Fetches mesa-vulkan-drivers from the backports suite,
# and those of its dependencies that this machine lacks or has too old, with `apt-get download` through a
# private apt configuration (this machine's Debian mirror and keyring; the system's apt is not touched),
# unpacks them into a cache outside the repository and writes an ICD manifest that names the unpacked
# driver. Nothing is installed: only the processes given the environment below use that driver; the
# Linux programs and their tests keep the system's lavapipe.
#
# Usage: eval "$(bash scripts/wine-vulkan.sh)"      # or run it once, then: . <cache>/env.sh
#   Prints the environment for Wine (VK_DRIVER_FILES and VK_ICD_FILENAMES naming the manifest,
#   LD_LIBRARY_PATH for the unpacked libraries) as `export` lines on standard output and writes the same
#   lines to <cache>/env.sh. The cache is ${XDG_CACHE_HOME:-~/.cache}/emberfold-windows/lavapipe
#   (EMBERFOLD_LAVAPIPE_CACHE overrides it); a complete cache is used as it is, without any download.
#   Needs no root: `apt-get download` writes into the cache.
set -euo pipefail

cache=${EMBERFOLD_LAVAPIPE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/emberfold-windows/lavapipe}
say() { echo "wine-vulkan: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

arch=$(dpkg --print-architecture)
[ "$arch" = amd64 ] || fail "only amd64 is supported (Wine's 64-bit D3D12), not $arch"
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release"
suite=${EMBERFOLD_LAVAPIPE_SUITE:-$codename-backports}
package=mesa-vulkan-drivers

apt=$cache/apt
debs=$cache/debs
tree=$cache/root
manifest=$cache/lvp_icd.x86_64.json
env_file=$cache/env.sh
stamp=$cache/complete

# The environment that points the Vulkan loader at the unpacked driver: VK_DRIVER_FILES for loaders from
# 1.3.207 on, VK_ICD_FILENAMES for older ones. The loader reads no other driver while either is set.
write_env() {
  local libdir
  libdir=$(dirname "$(sed -n 's/.*"library_path": *"\([^"]*\)".*/\1/p' "$manifest")")
  {
    echo "export VK_DRIVER_FILES='$manifest'"
    echo "export VK_ICD_FILENAMES='$manifest'"
    echo "export LD_LIBRARY_PATH='$libdir'\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
  } >"$env_file"
}

if [ -f "$stamp" ] && [ -f "$manifest" ] && [ -f "$env_file" ]; then
  cat "$env_file"
  exit 0
fi

# ---- a private apt configuration: the base suite, its updates and its backports, from this machine's
# own Debian mirror, verified with the key that mirror is trusted with ----
# Prints "<URI> <Signed-By or nothing>" of the first deb entry of the system's sources naming the suite.
system_mirror() {
  local f line
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas are separated by blank lines; Suites and Types are lists.
    awk -v suite="$codename" '
      function flush() {
        if (types ~ "(^| )deb( |$)" && (" " suites " ") ~ (" " suite " ") && uris != "" && !done) {
          split(uris, u, " "); print u[1], signed; done = 1
        }
        types = ""; suites = ""; uris = ""; signed = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      # A key file; a key written into the stanza itself is left to the keys apt trusts anyway.
      /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); if ($0 ~ /^\//) signed = $0 }
      END { flush() }' "$f" | head -n 1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI suite components...
    line=$(awk -v suite="$codename" '
      $1 != "deb" { next }
      { opts = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        if ($(i + 1) == suite) {
          signed = ""
          if (match(opts, /signed-by=[^] ]*/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
          print $i, signed; exit
        } }' "$f")
    [ -n "$line" ] && echo "$line" && return 0
  done
  return 1
}

mirror=$(system_mirror || true)
uri=${mirror%% *}
signed_by=""
[[ "$mirror" == *" "* ]] && signed_by=${mirror#* }
if [ -z "$uri" ]; then
  uri=http://deb.debian.org/debian
  signed_by=/usr/share/keyrings/debian-archive-keyring.gpg
  say "no apt source names $codename; using $uri"
fi

mkdir -p "$apt/sources.list.d" "$apt/preferences.d" "$apt/lists/partial" "$apt/cache/archives/partial"
: >"$apt/sources.list"
{
  echo "Types: deb"
  echo "URIs: $uri"
  echo "Suites: $codename $codename-updates $suite"
  echo "Components: main"
  echo "Architectures: $arch"
  if [ -n "$signed_by" ]; then echo "Signed-By: $signed_by"; fi
} >"$apt/sources.list.d/debian.sources"
opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::Etc::Preferences=$apt/preferences" -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
  -o "Acquire::Languages=none")
# Root would hand the downloads to the _apt user, who cannot write into a home folder.
if [ "$(id -u)" -eq 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi

started=$(date +%s)
say "reading the package lists of $uri ($codename, $codename-updates, $suite)"
apt-get "${opts[@]}" update -qq >&2

# ---- which packages to fetch ----
# Versions of a package the private sources offer, newest first.
available_versions() {
  apt-cache "${opts[@]}" madison "$1" 2>/dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | sort -Vru
}
# The installed version of a package for this architecture (or arch all), empty when not installed.
installed_version() {
  dpkg-query -W -f='${Architecture} ${db:Status-Status} ${Version}\n' "$1" 2>/dev/null |
    awk -v a="$arch" '($1 == a || $1 == "all") && $2 == "installed" { print $3; exit }'
}
# The first paragraph's Depends and Pre-Depends of one version, one dependency a line.
dependencies() {
  apt-cache "${opts[@]}" show "$1=$2" 2>/dev/null |
    awk '/^$/ { exit } /^(Pre-)?Depends:/ { sub(/^[^:]*:[[:space:]]*/, ""); print }' | tr ',' '\n' |
    sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | grep .
}
# Whether a version meets "(op version)", or no constraint.
meets() {
  local have=$1 op=$2 want=$3
  [ -z "$op" ] && return 0
  dpkg --compare-versions "$have" "$op" "$want"
}
# Whether an installed package provides a virtual package name.
provided() {
  dpkg-query -W -f='${db:Status-Status} ${Provides}\n' 2>/dev/null |
    awk -v n="$1" '$1 == "installed" { sub(/^installed /, ""); gsub(/ *\([^)]*\)/, ""); m = split($0, p, /, */)
      for (i = 1; i <= m; i++) if (p[i] == n) { found = 1; exit } } END { exit !found }'
}

declare -A chosen=()
order=()
# choose <name> <version>: fetch that version, then whatever of its dependencies the system lacks.
choose() {
  local name=$1 version=$2 dep alt altname op want have v ok picked
  local -a alts
  chosen[$name]=$version
  order+=("$name")
  while IFS= read -r dep; do
    ok=false
    picked=""
    IFS='|' read -ra alts <<<"$dep"
    for alt in "${alts[@]}"; do
      alt=$(echo "$alt" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
      altname=${alt%% *}
      altname=${altname%%:*}
      op="" want=""
      if [[ "$alt" =~ \(([<>=]+)[[:space:]]*([^\)]+)\) ]]; then
        op=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
      fi
      have=${chosen[$altname]:-$(installed_version "$altname")}
      if [ -n "$have" ] && meets "$have" "$op" "$want"; then
        ok=true
        break
      fi
      if [ -z "$have" ] && [ -z "$op" ] && provided "$altname"; then
        ok=true
        break
      fi
      if [ -z "$picked" ]; then
        for v in $(available_versions "$altname"); do
          if meets "$v" "$op" "$want"; then
            picked="$altname $v"
            break
          fi
        done
      fi
    done
    $ok && continue
    [ -n "$picked" ] || fail "$name $version needs $dep, which neither this machine nor $uri has"
    say "$name needs $dep: fetching ${picked% *} ${picked#* }"
    choose "${picked% *}" "${picked#* }"
  done < <(dependencies "$name" "$version")
}

top=$(apt-cache "${opts[@]}" madison "$package" | awk -F'|' -v s="$suite/" '$3 ~ s { gsub(/ /, "", $2); print $2 }' |
  sort -Vr | head -n 1)
[ -n "$top" ] || fail "$suite has no $package"
choose "$package" "$top"

# ---- download, unpack, check ----
rm -rf "$debs" "$tree"
mkdir -p "$debs" "$tree"
for name in "${order[@]}"; do
  say "downloading $name ${chosen[$name]}"
  (cd "$debs" && apt-get "${opts[@]}" download -qq "$name=${chosen[$name]}" >&2)
done
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$tree"
done
bytes=$(cat "$debs"/*.deb | wc -c)
say "fetched ${#order[@]} packages, $((bytes / 1024)) KiB, in $(($(date +%s) - started)) s"

packaged=$(find "$tree/usr/share/vulkan/icd.d" -name "lvp_icd*.json" 2>/dev/null | head -n 1 || true)
[ -n "$packaged" ] || fail "$package $top has no lavapipe manifest"
library=$(sed -n 's/.*"library_path": *"\([^"]*\)".*/\1/p' "$packaged")
# An absolute path is one into the unpacked tree; a bare name is one the loader would look up in the
# library folders.
case "$library" in
  /*) library=$tree$library ;;
  */*) library=$(dirname "$packaged")/$library ;;
  *) library=$(find "$tree/usr/lib" -name "$library" \( -type f -o -type l \) 2>/dev/null | head -n 1 || true) ;;
esac
if [ -z "$library" ] || [ ! -f "$library" ]; then
  fail "the package holds no library its lavapipe manifest names"
fi
libdir=$(dirname "$library")
sed "s|\"library_path\": *\"[^\"]*\"|\"library_path\": \"$library\"|" "$packaged" >"$manifest"

# Every library the driver needs must be found, with the symbol versions it needs, and each one we
# unpacked must be taken from here rather than from the system's older copy.
links=$(LD_LIBRARY_PATH=$libdir ldd "$library" 2>&1)
if grep -q 'not found' <<<"$links"; then
  echo "$links" >&2
  fail "the unpacked driver misses libraries"
fi
while read -r soname _ path _; do
  if [ -e "$libdir/$soname" ] && [ "$path" != "$libdir/$soname" ]; then
    fail "$soname resolves to $path, not to the unpacked $libdir/$soname"
  fi
done <<<"$links"

write_env
for name in "${order[@]}"; do echo "$name ${chosen[$name]}"; done >"$stamp"
say "lavapipe of $package $top ready in $cache"
cat "$env_file"
