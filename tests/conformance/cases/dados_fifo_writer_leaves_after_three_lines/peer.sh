printf '1\n2\n0.125\n' >dados.txt
