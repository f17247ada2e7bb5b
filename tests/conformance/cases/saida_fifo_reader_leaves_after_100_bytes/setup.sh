mkfifo saida.txt
