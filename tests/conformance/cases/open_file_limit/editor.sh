if [ "$3" = dados.txt ]; then prlimit --pid "$PPID" --nofile=3:3; fi
