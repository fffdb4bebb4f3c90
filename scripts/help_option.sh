# shellcheck shell=bash
# Sourced by the scripts that read --help alike. Each defines usage(), its
# help text, before it calls one of these with its own arguments.

# For a script that takes no arguments: -h or --help prints the help and
# exits 0; anything else prints it as a usage error and exits 2.
no_arguments() {
  case "${1:-}" in
    -h | --help)
      usage
      exit 0
      ;;
    ?*)
      usage >&2
      exit 2
      ;;
  esac
}

# For a script whose arguments are its own: -h or --help first prints the
# help and exits 0.
help_first() {
  case "${1:-}" in
    -h | --help)
      usage
      exit 0
      ;;
  esac
}
