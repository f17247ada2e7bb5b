ln -s nowhere saida.txt
