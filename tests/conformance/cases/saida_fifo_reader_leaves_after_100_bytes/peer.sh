head -c 100 saida.txt
