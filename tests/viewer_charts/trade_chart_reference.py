#!/usr/bin/python3
# The series of the trade charts computed independently from an analysis folder: the equity
# detail file, the points detail file, and tables dtl and dta read with python3-dbfread; numbers
# with numpy and pandas, from the rules of the charts.
#
# Usage: trade_chart_reference.py <folder> <report kind> <portfolio size> <first YYYYMMDD> <last YYYYMMDD>
#
# One line per series: its name and its values (repr, so that they read back exactly):
#   K4                 per calendar day, the average return of the trades closed that day (0 when
#                      none); a trade's return pairs its exit line with the open entry of its
#                      symbol found in the book (second entry to last, then first)
#   K5_DATES, K5       one per closed trade: the exit day, then the returns sorted (the returns of
#                      0 or more ascending, then the negative ones ascending)
#   EFF<k>_RECORDS, EFF<k>   the efficiency markers of kind 24, 25, 26 over the K5 positions:
#                      the record of the first position of the trade's exit day, the efficiency
#   DAY_EFF<k>_RECORDS the records of the same markers over the calendar days (Trades Report)
#   EXC<k>_X, EXC<k>_R the excursion in tenths of a percent and the result of every trade of
#                      kind 27, 28
#   AVP, AVP_MEMBER    the returns of all trades sorted as K5, and 1 where the trade belongs to
#                      the portfolio
#   DAYS_HELD          the average return by days held, 1 to the longest
#   T_ACCRUED, T_POSITIONS, T_K4, T_K5    the Trades Report's series from the points detail file
#   T_<M|Q|A>_DATES, T_<M|Q|A>    the period sums divided by the size, dated with their last day
#   MC<k>, MC_SUMMARY  the Monte Carlo values of kinds 8 to 11 and the four averages of the summary
import bisect
import sys
from decimal import ROUND_HALF_UP, Decimal

import numpy as np
import pandas as pd
from dbfread import DBF

folder, report_kind, size, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
days = [d.strftime("%Y%m%d") for d in pd.date_range(pd.to_datetime(first), pd.to_datetime(last), freq="D")]


def show(name, values):
    print(name, " ".join(repr(float(v)) for v in values))


def sort_returns(values):
    return sorted(v for v in values if v >= 0) + sorted(v for v in values if v < 0)


def shares_symbol(description):
    at = description.find("shares ")
    if at < 0:
        return ""
    rest = description[at + 7:at + 7 + 25]
    cut = rest.find(" @")
    return rest if cut < 0 else rest[:cut]


def safe(a, b):
    return 0.0 if b == 0 else a / b


def num(fields, column):
    try:
        return float(fields[column - 1])
    except (IndexError, ValueError):
        return 0.0


# ---- Exit returns of the equity detail file ----
path = folder + ("eqv" if report_kind == 1 else "eqf") + str(size) + ".csv"
lines = [l.rstrip("\r\n").split(",") for l in open(path)]
book_keys, book = [], []
returns = {}
for f in lines:
    if not f[0].isdigit():
        continue
    d = f[1]
    if d.startswith("Sell Short") or (d.startswith("Buy ") and not d.startswith("Buy Cover")):
        s = shares_symbol(d)
        at = bisect.bisect_right(book_keys, s.upper())
        book_keys.insert(at, s.upper())
        book.insert(at, (s, num(f, 3)))
    elif d.startswith("Buy Cover") or (d.startswith("Sell ") and not d.startswith("Sell Short")):
        s = shares_symbol(d).upper()
        order = list(range(1, len(book))) + ([0] if book else [])
        found = next((i for i in order if book_keys[i] == s), None)
        if found is None:
            continue
        entry = book[found][1]
        kind = int(num(f, 18))
        if kind in (2, 3):
            v = num(f, 3) or num(f, 4)
            r = 100 * safe(v - entry, entry)
        elif d.startswith("Buy Cover"):
            r = 100 * safe(num(f, 4) - (num(f, 3) + entry), num(f, 4) + entry)
        else:
            r = 100 * safe(num(f, 4) - entry, entry)
        returns[f[0] + shares_symbol(d)] = r
        del book[found], book_keys[found]

per_day = {day: [] for day in days}
k5_dates, k5 = [], []
for f in lines:
    if not f[0].isdigit() or f[0] not in per_day:
        continue
    d = f[1]
    if d.startswith("Buy Cover") or (d.startswith("Sell ") and not d.startswith("Sell Short")):
        key = f[0] + shares_symbol(d)
        if key in returns:
            per_day[f[0]].append(returns[key])
            k5_dates.append(int(f[0]))
            k5.append(returns[key])
show("K4", [np.mean(per_day[day]) if per_day[day] else 0.0 for day in days])
print("K5_DATES", " ".join(str(d) for d in k5_dates))
show("K5", sort_returns(k5))

# ---- Trades of table dtl ----
trades = list(DBF(folder + "dtl.dbf", lowernames=True, load=True).records)
flag_set = {0: "fport", 1: "vport", 2: "port"}[report_kind]


def member(t):
    if size <= 0:
        return True
    name = flag_set + ("00" if size > 20 else str(size))
    return (t[name] or "").strip() == "1"


def has_range(t):
    return t["lowprice"] != 0 or t["highprice"] != 0 or t["maxrange"] != 0


def is_long(t):
    return (t["ls"] or "").strip()[:1] == "L"


first_position = {}
for i, d in enumerate(k5_dates):
    first_position.setdefault(d, i + 1)
by_exit = sorted(trades, key=lambda t: t["selldate"])
for kind in (24, 25, 26):
    records, values = [], []
    for t in by_exit:
        if not member(t) or not has_range(t):
            continue
        b, s, h, l = t["buyprice"], t["sellprice"], t["highprice"], t["lowprice"]
        move = {24: (h - b, b - l), 25: (s - l, h - s), 26: (s - b, b - s)}[kind][0 if is_long(t) else 1]
        if t["selldate"] in first_position:
            records.append(first_position[t["selldate"]])
            values.append(100 * safe(move, h - l))
    print("EFF%d_RECORDS" % kind, " ".join(str(r) for r in records))
    show("EFF%d" % kind, values)
    # The Trades Report's efficiency chart has one position per calendar day.
    day_records = [days.index(str(t["selldate"])) + 1 for t in by_exit
                   if member(t) and has_range(t) and str(t["selldate"]) in days]
    print("DAY_EFF%d_RECORDS" % kind, " ".join(str(r) for r in day_records))


# With the Trade Settings cleared a trade's percent return is its price move over its entry.
def move_percent(entry, exit_, long_side):
    return 100 * safe((exit_ - entry) if long_side else (entry - exit_), entry)


for kind in (27, 28):
    xs, rs = [], []
    for t in trades:
        if not member(t) or not has_range(t):
            continue
        b, s = t["buyprice"], t["sellprice"]
        h, l = max(t["highprice"], b, s), min(t["lowprice"], b, s)
        if kind == 27:
            e = move_percent(b, h if is_long(t) else l, is_long(t))
        else:
            e = move_percent(b, l, False) if is_long(t) else move_percent(b, h, True)
        x = int(Decimal(repr(e * 10)).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        xs.append(min(max(x, 0), 99999))
        rs.append(move_percent(b, s, is_long(t)))
    print("EXC%d_X" % kind, " ".join(str(x) for x in xs))
    show("EXC%d_R" % kind, rs)

net = [(move_percent(t["adjentry"], t["adjexit"], is_long(t)), member(t)) for t in trades]
gains = sorted((p for p in net if p[0] >= 0), key=lambda p: p[0])
losses = sorted((p for p in net if p[0] < 0), key=lambda p: p[0])
show("AVP", [p[0] for p in gains + losses])
show("AVP_MEMBER", [1 if p[1] else 0 for p in gains + losses])
held = pd.DataFrame([(t["daysheld"], r) for t, (r, m) in zip(trades, net) if m and t["daysheld"] >= 1],
                    columns=["days", "r"])
means = held.groupby("days")["r"].mean() if len(held) else pd.Series(dtype=float)
show("DAYS_HELD", [means.get(d, 0.0) for d in range(1, int(held["days"].max()) + 1)] if len(held) else [])

# ---- The points detail file ----
points = pd.read_csv(folder + "ptd%d.csv" % size, header=None)
entries, exits, nets = points[1].to_numpy(), points[3].to_numpy(), points[9].to_numpy()
day_ints = np.array([int(d) for d in days])
show("T_ACCRUED", [nets[exits <= d].sum() for d in day_ints])
show("T_POSITIONS", [(entries <= d).sum() - (exits <= d).sum() for d in day_ints])
show("T_K4", [nets[exits == d].mean() if (exits == d).any() else 0.0 for d in day_ints])
show("T_K5", sort_returns(list(nets)))
daily = pd.Series([nets[exits == d].sum() for d in day_ints], index=pd.to_datetime(days))
for tag, freq in (("M", "M"), ("Q", "Q-DEC"), ("A", "A-DEC")):
    groups = daily.groupby(daily.index.to_period(freq))
    print("T_%s_DATES" % tag, " ".join(g.index[-1].strftime("%Y%m%d") for _, g in groups))
    show("T_" + tag, [g.sum() / max(size, 1) for _, g in groups])

# ---- Monte Carlo rows of table dta ----
rows = list(DBF(folder + "dta.dbf", lowernames=True, load=True).records)
variable = 1 if report_kind == 1 else 0
for kind, code in ((8, 21), (9, 23), (10, 25), (11, 27)):
    chunks = sorted((r for r in rows if r["report"] == code + variable and r["port"] == size), key=lambda r: r["year"])
    show("MC%d" % kind, [float(v) for r in chunks for v in (r["data"] or "").split(",") if v.strip()])
summary = [r for r in rows if r["report"] == 29 + variable and r["port"] == size]
show("MC_SUMMARY", [float(v) for v in summary[0]["data"].split(",")[3:7]] if summary else [])
