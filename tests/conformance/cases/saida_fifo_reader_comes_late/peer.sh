sleep 1
cat saida.txt
