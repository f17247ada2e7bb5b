chmod 0222 dados.txt
