# Shared by the CI steps: installs the Debian packages that are not there yet.
need_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  if [ -z "${CI_APT_UPDATED:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    export CI_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The commands of README.md that CI runs live there alone: a step reads each
# from the fenced block that follows its marker line "<!-- command: NAME -->"
# (packages, demo and tests at the top, windows-zip under Windows).
readme_command() {
  local command
  command=$(awk -v marker="<!-- command: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' README.md)
  [ -n "$command" ] || { echo "README.md has no block after <!-- command: $1 -->" >&2; return 1; }
  printf '%s\n' "$command"
}

# The packages that the README's packages command installs: the words after
# "apt-get install" that are no options.
readme_packages() {
  local command
  command=$(readme_command packages) || return 1
  grep -o 'apt-get install [^&;|]*' <<<"$command" | sed 's/^apt-get install //' | tr ' ' '\n' | grep -v '^-' | grep .
}
