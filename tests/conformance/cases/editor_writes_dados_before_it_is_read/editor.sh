if [ "$3" = dados.txt ]; then sleep 0.2; printf '1\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n' >dados.txt; fi
