mkfifo dados.txt
