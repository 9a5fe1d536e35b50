#!/usr/bin/python3
# Prints scipy's figures for a value series, one per line, as "name value":
# the least-squares line through (i, value_i), i = 1..n (slope and the standard error of the
# slope), and the bias-corrected skew and excess kurtosis of the values.
# Usage: stats_reference.py <file with one value a line>...
# Each file's lines begin with the file's position among the arguments (0, 1, ...).
import sys

import numpy
from scipy import stats

for index, path in enumerate(sys.argv[1:]):
    values = numpy.loadtxt(path, dtype=numpy.float64, ndmin=1)
    x = numpy.arange(1, len(values) + 1, dtype=numpy.float64)
    line = stats.linregress(x, values)
    print('%d slope %r' % (index, float(line.slope)))
    print('%d slope_stderr %r' % (index, float(line.stderr)))
    print('%d skew %r' % (index, float(stats.skew(values, bias=False))))
    print('%d kurtosis %r' % (index, float(stats.kurtosis(values, fisher=True, bias=False))))
