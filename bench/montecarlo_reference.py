#!/usr/bin/python3
# The Monte Carlo resampling of bench_montecarlo in numpy: the same pool, the same timeline,
# the same sizing (fixed amounts, long stocks, a commission per trade) and the same four values
# per simulation (annual return, percent profitable, maximum drawdown at the events, average
# trade percent); draws with replacement from numpy's generator. Prints the averages and the
# milliseconds the simulations took.
# Usage: montecarlo_reference.py <pool file: entry exit> <timeline file: trade entry-flag>
#        <iterations> <amount> <commission> <starting equity> <days>
import sys
import time

import numpy

pool = numpy.loadtxt(sys.argv[1], dtype=numpy.float64, ndmin=2)
timeline = numpy.loadtxt(sys.argv[2], dtype=numpy.int64, ndmin=2)
iterations = int(sys.argv[3])
amount, commission, start, days = (float(a) for a in sys.argv[4:8])
trades = int(timeline[:, 0].max()) + 1
event_trade = timeline[:, 0]
event_entry = timeline[:, 1] == 1

began = time.perf_counter()
rng = numpy.random.default_rng(57)
entry = pool[:, 0]
exit_ = pool[:, 1]
money = amount - commission                       # own money after the entry commission
gain = money * exit_ / entry - commission - money  # equity change at the exit
sums = numpy.zeros(4)
chunk = max(1, 20_000_000 // max(len(event_trade), 1))
for first in range(0, iterations, chunk):
    n = min(chunk, iterations - first)
    draws = rng.integers(0, len(pool), size=(n, trades))
    per_trade = gain[draws]                        # n x trades
    percent = (per_trade - commission) * 100 / amount
    deltas = numpy.where(event_entry, -commission, per_trade[:, event_trade])
    equity = start + numpy.cumsum(deltas, axis=1)
    peak = numpy.maximum(numpy.maximum.accumulate(equity, axis=1), start)
    drawdown = ((peak - equity) * 100 / peak).max(axis=1)
    cash = (per_trade - commission).sum(axis=1)
    sums[0] += (cash * 100 / start * 365 / days).sum()
    sums[1] += ((percent >= 0).sum(axis=1) * 100 / trades).sum()
    sums[2] += drawdown.sum()
    sums[3] += percent.mean(axis=1).sum()
elapsed = (time.perf_counter() - began) * 1000
avg = sums / iterations
print('numpy annual=%.4f profitable=%.4f drawdown=%.4f trade=%.4f ms=%.1f' % (avg[0], avg[1], avg[2], avg[3], elapsed))
