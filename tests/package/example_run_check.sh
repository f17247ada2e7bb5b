# Sourced by the checks that run the shipped examples with an installed or unpacked
# program. expect_example_run DIR NAME STATUS OUT ERR WORK compares one run of the example
# folder DIR (named NAME) with what the folder stores: the exit status STATUS against its
# `status` file (0 without one), nothing on standard output (the file OUT), the report
# (ERR) against its `stderr` file, and WORK/saida.txt against its `saida.txt` (none
# written without one). It calls the sourcing script's fail on a difference and leaves the
# expected status in expected_status.
expect_example_run() {
    expected_status=0
    [ -f "$1/status" ] && expected_status=$(cat "$1/status")
    [ "$3" -eq "$expected_status" ] || fail "$2: exit status $3, expected $expected_status"
    [ -s "$4" ] && fail "$2: wrote on standard output"
    if [ -f "$1/stderr" ]; then
        cmp "$5" "$1/stderr" || fail "$2: report differs"
    else
        [ -s "$5" ] && fail "$2: unexpected report: $(cat "$5")"
    fi
    if [ -f "$1/saida.txt" ]; then
        cmp "$6/saida.txt" "$1/saida.txt" || fail "$2: saida.txt differs"
    else
        [ -e "$6/saida.txt" ] && fail "$2: saida.txt written"
    fi
    return 0
}
