#!/usr/bin/python3
# The series of the equity charts computed from an equity detail file with pandas and numpy, from
# the rules of the charts, as a check of the chart builders.
#
# Usage: equity_chart_reference.py <first day YYYYMMDD> <last day YYYYMMDD> <starting equity> <detail file>...
#
# For each file, a line "FILE <path>", then one line per series, its name and its values (repr, so
# that they read back exactly):
#   DAYS                 the calendar days from the first to the last, YYYYMMDD
#   CASH, REALIZED, UNREALIZED   column 5, 8, 9 on each day: the day's last line, else the day
#                        before's; the first day starts from 0 (cash) or the starting equity
#   POSITIONS            open positions after the day's lines ("Buy " and "Sell Short" open,
#                        "Sell " and "Buy Cover" close)
#   DRAWDOWNS            -100 (peak - equity) / peak of the day's last line, the peak running over
#                        every line from 0; 0 at or above the peak
#   UNDERWATER_DATES, UNDERWATER, NEW_HIGHS   per month with lines: its last line's date,
#                        (equity / running peak of the month ends - 1) x 100, and 1 where the
#                        month's equity is above the peak of the months before it
#   <M|Q|A>_<REALIZED|UNREALIZED>_DATES, ... values: per calendar month, quarter or year with
#                        lines, its last line's date and 100 (end - start) / start, the start
#                        being the period before's end (the first: the starting equity)
import sys

import numpy as np
import pandas as pd


def show(name, values):
    print(name, " ".join(repr(float(v)) for v in values))


def show_dates(name, stamps):
    print(name, " ".join(pd.Timestamp(d).strftime("%Y%m%d") for d in stamps))


def reference(path, first, last, start):
    table = pd.read_csv(path, header=None, names=range(20), dtype={1: str}, keep_default_na=False)
    dates = pd.to_datetime(table[0].astype(str), format="%Y%m%d")
    days = pd.date_range(pd.to_datetime(first, format="%Y%m%d"), pd.to_datetime(last, format="%Y%m%d"), freq="D")

    def number(column):
        """The values of a column counted from 1, as the file's layout counts."""
        return pd.to_numeric(table[column - 1].replace("", "0")).astype(float).values

    def daily(values, initial):
        last_of_day = pd.Series(values, index=dates).groupby(level=0).last()
        return last_of_day.reindex(days).ffill().fillna(initial).values

    show_dates("DAYS", days)
    show("CASH", daily(number(5), 0.0))
    show("REALIZED", daily(number(8), start))
    show("UNREALIZED", daily(number(9), start))

    descriptions = table[1].astype(str)
    opens = (descriptions.str.startswith("Buy ") & ~descriptions.str.startswith("Buy Cover")) | descriptions.str.startswith(
        "Sell Short")
    closes = descriptions.str.startswith("Buy Cover") | (
        descriptions.str.startswith("Sell ") & ~descriptions.str.startswith("Sell Short"))
    show("POSITIONS", daily(np.cumsum(opens.astype(int).values - closes.astype(int).values).astype(float), 0.0))

    equity = number(9)
    peak = np.maximum.accumulate(np.maximum(equity, 0.0))
    with np.errstate(divide="ignore", invalid="ignore"):
        drawdown = np.where(equity < peak, -100.0 * (peak - equity) / peak, 0.0)
    show("DRAWDOWNS", daily(drawdown, 0.0))

    line_dates = pd.Series(dates.values, index=dates)
    for rule, label in (("M", "M"), ("Q", "Q"), ("A", "A")):
        ends_dates = line_dates.resample(rule).last().dropna()
        for column, side in ((8, "REALIZED"), (9, "UNREALIZED")):
            ends = pd.Series(number(column), index=dates).resample(rule).last().dropna()
            starts = ends.shift(1)
            starts.iloc[0] = start
            profit = np.where(starts.values == 0, 0.0, 100.0 * (ends.values - starts.values) / starts.values)
            show_dates("%s_%s_DATES" % (label, side), ends_dates.values)
            show("%s_%s" % (label, side), profit)
        if rule == "M":
            month_ends = pd.Series(equity, index=dates).resample("M").last().dropna().values
            running_peak = np.maximum.accumulate(month_ends)
            show_dates("UNDERWATER_DATES", ends_dates.values)
            show("UNDERWATER", (month_ends / running_peak - 1.0) * 100.0)
            show("NEW_HIGHS", np.r_[0.0, (month_ends[1:] > running_peak[:-1]).astype(float)])


first, last, start = sys.argv[1], sys.argv[2], float(sys.argv[3])
for detail in sys.argv[4:]:
    print("FILE", detail)
    reference(detail, first, last, start)
