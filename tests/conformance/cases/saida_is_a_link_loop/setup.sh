ln -s saida.txt saida.txt
