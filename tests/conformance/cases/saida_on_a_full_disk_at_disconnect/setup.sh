ln -s /dev/full saida.txt
