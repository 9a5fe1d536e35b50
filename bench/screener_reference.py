# The Screener's benchmark peer: reads one line of closes per security, then times pandas
# computing the screen over them (close above its 200-bar mean on the last bar; rsi(14),
# proc(close, 20) and close / mov(close, 50) there) and prints the seconds.
import sys
import time

import numpy as np
import pandas as pd

rows = [np.array(line.split(","), dtype=float) for line in open(sys.argv[1]) if line.strip()]
closes = pd.DataFrame(np.vstack(rows).T)  # one column per security
start = time.perf_counter()
sma200 = closes.rolling(200).mean().iloc[-1]
sma50 = closes.rolling(50).mean().iloc[-1]
change = closes.diff()
gain = change.clip(lower=0).ewm(alpha=1 / 14, adjust=False).mean().iloc[-1]
loss = (-change.clip(upper=0)).ewm(alpha=1 / 14, adjust=False).mean().iloc[-1]
rsi = 100 - 100 / (1 + gain / loss)
last = closes.iloc[-1]
proc = (last - closes.iloc[-21]) / closes.iloc[-21] * 100
selected = last > sma200
table = pd.DataFrame({"rsi": rsi, "proc": proc, "ratio": last / sma50})[selected]
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f} {len(table)}")
