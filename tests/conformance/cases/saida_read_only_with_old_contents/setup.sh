chmod 0444 saida.txt
