#!/usr/bin/python3
# Prints the standard measures of an account, computed with numpy and scipy from an equity
# detail file ("eqf%d.csv" with a row on every calendar day), one per line as "name value":
#   max_drawdown_pct  deepest fall of the day-end equity below its running peak (the starting
#                     equity included), in percent of the peak
#   cagr              compound annual growth of the closed equity, 365-day years, in percent
#   sharpe_monthly    (mean monthly percent return on equity - rate / 12) / population deviation
#   slope, slope_stderr, k_ratio
#                     scipy.stats.linregress of the day-end equity of the trading days
#                     (Monday to Friday) against 1..n; K-ratio = slope / (stderr * sqrt(n))
#   skew, kurtosis    scipy's bias-corrected skew and excess kurtosis of the trade returns
# Usage: equity_reference.py <eqf file> <starting equity> <calendar days> <money-market rate %>
#        <file with one trade return a line> [--every-day] [--dtl-fport N]
#   --every-day    the trading days are all days of the file (prices on every calendar day)
#   --dtl-fport N  the returns file is a dtl.dbf; the returns are the gainloss of its rows
#                  taken in the fixed-sizing portfolio of size N (fport<N> = "1"), read by dbfread
import csv
import datetime
import sys

import numpy
from scipy import stats

path, start, days, rate, returns_path = sys.argv[1:6]
options = sys.argv[6:]
every_day = '--every-day' in options
fport = options[options.index('--dtl-fport') + 1] if '--dtl-fport' in options else None
start = float(start)
days = int(days)
rate = float(rate)

day_end = {}  # date -> (closed equity, equity) of the day's last row
with open(path, newline='') as f:
    for row in csv.reader(f):
        day_end[row[0]] = (float(row[7]), float(row[8]))
dates = sorted(day_end)
equity = numpy.array([day_end[d][1] for d in dates])

peaks = numpy.maximum.accumulate(numpy.concatenate(([start], equity)))[1:]
print('max_drawdown_pct %r' % float(numpy.max((peaks - equity) / peaks * 100)))

closed_end = day_end[dates[-1]][0]
print('cagr %r' % float(((closed_end / start) ** (1 / (days / 365.0)) - 1) * 100))

month_end = {}
for d in dates:
    month_end[d[:6]] = day_end[d][1]
ends = numpy.array([start] + [month_end[m] for m in sorted(month_end)])
monthly = (ends[1:] - ends[:-1]) / ends[:-1] * 100
print('sharpe_monthly %r' % float((monthly.mean() - rate / 12) / monthly.std(ddof=0)))

trading = numpy.array([day_end[d][1] for d in dates
                       if every_day or datetime.date(int(d[:4]), int(d[4:6]), int(d[6:])).weekday() < 5])
x = numpy.arange(1, len(trading) + 1, dtype=numpy.float64)
line = stats.linregress(x, trading)
print('slope %r' % float(line.slope))
print('slope_stderr %r' % float(line.stderr))
print('k_ratio %r' % float(line.slope / (line.stderr * numpy.sqrt(len(trading)))))

if fport is None:
    returns = numpy.loadtxt(returns_path, dtype=numpy.float64, ndmin=1)
else:
    from dbfread import DBF
    rows = [{k.lower(): v for k, v in r.items()} for r in DBF(returns_path, load=True)]
    returns = numpy.array([float(r['gainloss']) for r in rows if r['fport' + fport] == '1'],
                          dtype=numpy.float64)
print('skew %r' % float(stats.skew(returns, bias=False)))
print('kurtosis %r' % float(stats.kurtosis(returns, fisher=True, bias=False)))
print('count %d' % len(returns))
