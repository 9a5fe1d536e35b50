#!/usr/bin/python3
# The Monte Carlo resampling of the benchmarks in numpy, written as a numpy user writes it: the
# same pool, the same timeline, the same sizing (fixed amounts, long stocks, a commission per
# trade) and the same four values per simulation (annual return, percent profitable, maximum
# drawdown at the events, average trade percent). The draws for a chunk of simulations are made
# at once with numpy's default generator; the equity at the events is a cumulative sum and its
# peak a running maximum over each row. With several workers the simulations are split between
# that many processes, each with a generator of its own. Prints the averages and the
# milliseconds the simulations took (the workers' start included).
# Usage: montecarlo_reference.py <pool file: entry exit> <timeline file: trade entry-flag>
#        <iterations> <amount> <commission> <starting equity> <days> [workers, default 1]
import concurrent.futures
import multiprocessing
import sys
import time

import numpy

pool = numpy.loadtxt(sys.argv[1], dtype=numpy.float64, ndmin=2)
timeline = numpy.loadtxt(sys.argv[2], dtype=numpy.int64, ndmin=2)
iterations = int(sys.argv[3])
amount, commission, start, days = (float(a) for a in sys.argv[4:8])
workers = int(sys.argv[8]) if len(sys.argv) > 8 else 1

event_entry = timeline[:, 1] == 1
exit_columns = numpy.flatnonzero(~event_entry)
trades = len(exit_columns)
events = len(event_entry)
money = amount - commission                                # own money after the entry commission
gain = money * pool[:, 1] / pool[:, 0] - commission - money  # equity change at the exit
# About two million numbers per array: a chunk's arrays stay a few megabytes.
chunk = max(1, 2_000_000 // max(events, 1))


def simulate(seed, count):
    """The sums of the four values over `count` simulations drawn from `seed`."""
    rng = numpy.random.default_rng(seed)
    sums = numpy.zeros(4)
    deltas = numpy.empty((chunk, events))
    peak = numpy.empty((chunk, events))
    for first in range(0, count, chunk):
        n = min(chunk, count - first)
        # The draws are independent, so the trades are drawn in the order they close.
        draws = rng.integers(0, len(pool), size=(n, trades))
        d = deltas[:n]
        d[:, event_entry] = -commission
        g = gain[draws]
        d[:, exit_columns] = g
        equity = numpy.cumsum(d, axis=1, out=d)
        equity += start
        p = numpy.maximum.accumulate(equity, axis=1, out=peak[:n])
        numpy.maximum(p, start, out=p)
        equity -= p                                      # minus the drop below the peak
        equity /= p
        cash = g - commission                            # what each trade leaves in cash
        percent = cash * 100 / amount
        sums[0] += (cash.sum(axis=1) * 100 / start * 365 / days).sum()
        sums[1] += ((percent >= 0).sum(axis=1) * 100 / trades).sum()
        sums[2] -= equity.min(axis=1).sum() * 100
        sums[3] += percent.mean(axis=1).sum()
    return sums


if __name__ == '__main__':
    began = time.perf_counter()
    if workers <= 1:
        sums = simulate(57, iterations)
    else:
        seeds = numpy.random.SeedSequence(57).spawn(workers)
        counts = [iterations // workers + (1 if w < iterations % workers else 0) for w in range(workers)]
        context = multiprocessing.get_context('fork')
        with concurrent.futures.ProcessPoolExecutor(workers, mp_context=context) as executor:
            sums = sum(executor.map(simulate, seeds, counts))
    elapsed = (time.perf_counter() - began) * 1000
    avg = sums / iterations
    print('numpy annual=%.4f profitable=%.4f drawdown=%.4f trade=%.4f ms=%.1f' %
          (avg[0], avg[1], avg[2], avg[3], elapsed))
