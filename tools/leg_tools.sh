# shellcheck shell=bash
# Sourced by the legs that need tools of their own (tools/windows_check.sh,
# tools/aarch64_check.sh, tools/web_check.sh): the skip, and the check-or-install of the
# tools, written once.

# Ends the leg as skipped: status 77 and a last line "skipped: <why>", which tools/test.sh
# tells apart from a failure.
skip() {
    echo "skipped: $*"
    exit 77
}

# leg_tools LEG MISSING WHAT [APT-OPTION...] PACKAGE...
# Makes sure the leg's tools are here, as the leg's own `have_tools` tells. When they are
# missing, installs the Debian packages as root; otherwise, or when that fails, skips the
# leg. LEG is the leg's name, which PRINCIPAL03_PRETEND_MISSING may hold to make the check
# fail on purpose (and install nothing); MISSING says which tools, WHAT what is installed.
leg_tools() {
    local leg=$1 missing=$2 what=$3
    shift 3
    local pretend=0
    [[ " ${PRINCIPAL03_PRETEND_MISSING:-} " == *" $leg "* ]] && pretend=1
    if [ "$pretend" = 0 ] && have_tools; then
        return 0
    fi
    if [ "$pretend" = 1 ]; then
        skip "PRINCIPAL03_PRETEND_MISSING names the $leg leg"
    elif [ "$(id -u)" != 0 ]; then
        skip "$missing missing, and not root to install them"
    fi
    local packages=()
    local argument
    for argument in "$@"; do
        [[ "$argument" == -* ]] || packages+=("$argument")
    done
    echo "$leg leg: installing $what"
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get update -q && apt-get install -y -q "$@"; }; then
        skip "apt-get could not install ${packages[*]}"
    fi
    have_tools || skip "$missing still missing after installing ${packages[*]}"
}
