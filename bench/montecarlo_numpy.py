#!/usr/bin/python3
# The Monte Carlo resampling of the benchmarks in numpy, as a numpy user writes it when speed
# matters: the same pool, the same timeline, the same sizing (fixed amounts, long stocks, a
# commission per trade) and the same four averages (annual return, percent profitable, maximum
# drawdown at the events, average trade percent). The state of a chunk of simulations is kept in
# short vectors, one value per simulation: one draw vector per trade at its exit event, the run
# of entry commissions before each exit folded into one step, and the linear averages taken from
# running totals. With several workers the simulations are split between that many processes,
# each with a generator of its own. Prints the averages and the milliseconds the simulations
# took (the workers' start included).
# Usage: montecarlo_numpy.py <pool file: entry exit> <timeline file: trade entry-flag>
#        <iterations> <amount> <commission> <starting equity> <days> [workers, default 1]
import concurrent.futures
import multiprocessing
import sys
import time

import numpy as np

pool = np.loadtxt(sys.argv[1], dtype=np.float64, ndmin=2)
timeline = np.loadtxt(sys.argv[2], dtype=np.int64, ndmin=2)
iterations = int(sys.argv[3])
amount, commission, start, days = (float(a) for a in sys.argv[4:8])
workers = int(sys.argv[8]) if len(sys.argv) > 8 else 1
trades = int(timeline[:, 0].max()) + 1
entry_flags = timeline[:, 1] == 1

money = amount - commission
gain = money * pool[:, 1] / pool[:, 0] - commission - money
P = len(gain)
# entries between exits: k[j] = entry events just before the j-th exit; tail = entries after the last exit
k = []
run = 0
for f in entry_flags:
    if f:
        run += 1
    else:
        k.append(run)
        run = 0
tail = run
exits = len(k)
chunk = 8192


def simulate(seed, count):
    """The total cash, the count of profitable trades and the sum of the drawdowns of `count`
    simulations drawn from `seed`."""
    rng = np.random.default_rng(seed)
    total_cash = 0.0
    positive = 0
    dd_sum = 0.0
    for first in range(0, count, chunk):
        n = min(chunk, count - first)
        equity = np.full(n, start)
        peak = np.full(n, start)
        dd = np.zeros(n)
        tmp = np.empty(n)
        for j in range(exits):
            if k[j]:
                equity -= commission * k[j]
                np.subtract(peak, equity, out=tmp)
                np.divide(tmp, peak, out=tmp)
                np.maximum(dd, tmp, out=dd)
            g = gain[rng.integers(0, P, size=n)]
            total_cash += g.sum()
            positive += np.count_nonzero(g >= commission)
            equity += g
            np.maximum(peak, equity, out=peak)
            np.subtract(peak, equity, out=tmp)
            np.divide(tmp, peak, out=tmp)
            np.maximum(dd, tmp, out=dd)
        if tail:
            equity -= commission * tail
            np.subtract(peak, equity, out=tmp)
            np.divide(tmp, peak, out=tmp)
            np.maximum(dd, tmp, out=dd)
        dd_sum += dd.sum() * 100
    return np.array([total_cash, positive, dd_sum])


if __name__ == '__main__':
    began = time.perf_counter()
    if workers <= 1:
        sums = simulate(57, iterations)
    else:
        seeds = np.random.SeedSequence(57).spawn(workers)
        counts = [iterations // workers + (1 if w < iterations % workers else 0) for w in range(workers)]
        context = multiprocessing.get_context('fork')
        with concurrent.futures.ProcessPoolExecutor(workers, mp_context=context) as executor:
            sums = sum(executor.map(simulate, seeds, counts))
    elapsed = (time.perf_counter() - began) * 1000
    total_cash, positive, dd_sum = sums
    cash_per_iter = total_cash / iterations - trades * commission
    annual = cash_per_iter * 100 / start * 365 / days
    profitable = positive / iterations * 100 / trades
    trade = (total_cash / iterations - trades * commission) * 100 / amount / trades
    print('numpy annual=%.4f profitable=%.4f drawdown=%.4f trade=%.4f ms=%.1f' %
          (annual, profitable, dd_sum / iterations, trade, elapsed))
