printf '1\n2\n0.125\n0.25\n8\n0.001' >dados.txt
