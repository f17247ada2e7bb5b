# The data sets of the whole-run benchmarks: dados.txt with {n} for niter. One settles (the
# example), one ends in a cycle of five values, one keeps changing.
data_sets = {
    'settles (example)': '1\r\n2\r\n0.125\r\n0.25\r\n{n}\r\n0.001\r\n',
    'cycle of 5': ('1.3945554479633646\r\n0.042207273485947994\r\n-0.437871887849967\r\n'
                   '-0.079273526592428339\r\n{n}\r\n0.0031445312499999998\r\n'),
    'never repeats': ('-0.69091492432932133\r\n2.0287984858605004\r\n0.37584833324859984\r\n'
                      '0.075328007405380051\r\n{n}\r\n0.090624999999999997\r\n'),
}
