mkdir saida.txt
