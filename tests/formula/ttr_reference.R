# Reference series from R's TTR package over a generated random walk of daily bars, for the
# cross-check of the built-in indicators (TtrCrossCheckTest.cpp).
#
# Usage: Rscript ttr_reference.R <folder>
# Writes <folder>/bars.csv (date, open, high, low, close, volume: 5,000 bars from a fixed seed,
# with flat bars, gaps up and down and days without volume) and <folder>/ttr.csv with one
# column per reference series, named <TTR function>_<length>, "NA" where TTR has no value.
# A family of built-ins adds its columns to `reference` below and its rows to the test.
suppressMessages(library(TTR))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript ttr_reference.R <folder>")
folder <- args[1]

set.seed(20261214)
count <- 5000
cents <- function(x) pmax(round(x, 2), 0.01)

days <- seq(as.Date("1990-01-01"), by = "day", length.out = count * 2)
days <- days[!(format(days, "%u") %in% c("6", "7"))][1:count]

open <- high <- low <- close <- numeric(count)
volume <- integer(count)
kind <- runif(count)
previous <- list(close = 40, high = 40.2, low = 39.8)
for (i in 1:count) {
  move <- rnorm(1, 0, 0.018)
  if (kind[i] < 0.02) {
    # a flat bar: every price the previous close
    o <- h <- l <- c <- previous$close
  } else if (kind[i] < 0.04) {
    # a gap up: the whole bar above the previous high
    o <- cents(previous$high * 1.03)
    c <- cents(o * exp(abs(move) / 2))
    h <- cents(max(o, c) * (1 + runif(1, 0, 0.01)))
    l <- max(cents(min(o, c) * (1 - runif(1, 0, 0.005))), cents(previous$high + 0.01))
  } else if (kind[i] < 0.06) {
    # a gap down: the whole bar below the previous low
    o <- cents(previous$low * 0.97)
    c <- cents(o * exp(-abs(move) / 2))
    h <- min(cents(max(o, c) * (1 + runif(1, 0, 0.005))), cents(previous$low - 0.01))
    l <- cents(min(o, c) * (1 - runif(1, 0, 0.01)))
  } else {
    o <- cents(previous$close * (1 + rnorm(1, 0, 0.006)))
    c <- cents(previous$close * exp(move))
    h <- cents(max(o, c) * (1 + runif(1, 0, 0.015)))
    l <- cents(min(o, c) * (1 - runif(1, 0, 0.015)))
  }
  open[i] <- o
  high[i] <- max(h, o, c)
  low[i] <- min(l, o, c)
  close[i] <- c
  volume[i] <- if (runif(1) < 0.03) 0L else as.integer(round(runif(1, 1e5, 2e6)))
  previous <- list(close = close[i], high = high[i], low = low[i])
}

bars <- data.frame(date = format(days, "%Y%m%d"), open = open, high = high, low = low, close = close,
                   volume = volume)
write.csv(bars, file.path(folder, "bars.csv"), row.names = FALSE, quote = FALSE)

reference <- list()
for (n in c(2, 14, 50, 200)) {
  reference[[paste0("SMA_", n)]] <- SMA(close, n)
  reference[[paste0("WMA_", n)]] <- WMA(close, n)
  reference[[paste0("EMA_", n)]] <- EMA(close, n)
}

# ---- Range, band and momentum oscillators, relative strength, rate of change, stochastics ----
hlc <- cbind(high, low, close)
for (n in c(3, 14, 50)) {
  reference[[paste0("RSI_", n)]] <- RSI(close, n)  # Wilder's smoothing seeded with the mean
  reference[[paste0("CCI_", n)]] <- CCI(hlc, n)
  updown <- aroon(cbind(high, low), n)
  reference[[paste0("aroonUp_", n)]] <- updown[, "aroonUp"]
  reference[[paste0("aroonDn_", n)]] <- updown[, "aroonDn"]
  bands <- BBands(close, n, sd = 2)  # population deviation
  reference[[paste0("BBandsUp_", n)]] <- bands[, "up"]
  reference[[paste0("BBandsMavg_", n)]] <- bands[, "mavg"]
  reference[[paste0("BBandsDn_", n)]] <- bands[, "dn"]
  reference[[paste0("ROC_", n)]] <- ROC(close, n, type = "discrete")
  reference[[paste0("stochFastK_", n)]] <- stoch(hlc, nFastK = n)[, "fastK"]
}
# ---- Regression, deviation, moving-average composites ----
for (n in c(5, 20, 50)) {
  reference[[paste0("runSD_", n)]] <- runSD(close, n, sample = FALSE)
}
reference[["runCor_close_high"]] <- runCor(close, high, 10)
macd <- MACD(close, 12, 26, 9, maType = "EMA", percent = FALSE)
reference[["MACD_macd"]] <- as.numeric(macd[, "macd"])
reference[["MACD_signal"]] <- as.numeric(macd[, "signal"])
# The least-squares line of each window of n closes against x = bar number: its value at the
# last bar (lri), its slope (lrs) and its value one bar ahead (tsf).
for (n in c(14, 50)) {
  lri <- lrs <- tsf <- rep(NA_real_, count)
  for (i in n:count) {
    x <- (i - n + 1):i
    fit <- lm.fit(cbind(1, x - i), close[x])$coefficients
    lri[i] <- fit[1]
    lrs[i] <- fit[2]
    tsf[i] <- fit[1] + fit[2]
  }
  reference[[paste0("LSQ_lri_", n)]] <- lri
  reference[[paste0("LSQ_lrs_", n)]] <- lrs
  reference[[paste0("LSQ_tsf_", n)]] <- tsf
}
# The mass index: the sum over n bars of the ratio of the 9-bar exponential average of the
# range to its own 9-bar exponential average.
rangeAverage <- EMA(high - low, 9)
for (n in c(9, 25)) reference[[paste0("mass_", n)]] <- runSum(rangeAverage / EMA(rangeAverage, 9), n)
# The price averages, in the same order of operations as the built-ins.
reference[["median_price"]] <- (high + low) * 0.5
reference[["typical_price"]] <- (high + low + close) / 3
reference[["weighted_close"]] <- (high + low + 2 * close) / 4
# ---- end of the regression block ----
# ---- Directional movement, true range and money flow ----
hlc <- cbind(high, low, close)
for (n in c(14, 50)) {
  reference[[paste0("ATR_", n)]] <- ATR(hlc, n)[, "atr"]
  directional <- ADX(hlc, n)
  reference[[paste0("DIp_", n)]] <- directional[, "DIp"]
  reference[[paste0("DIn_", n)]] <- directional[, "DIn"]
  reference[[paste0("DX_", n)]] <- directional[, "DX"]
  reference[[paste0("ADX_", n)]] <- directional[, "ADX"]
}
for (n in c(20, 50)) reference[[paste0("CMF_", n)]] <- CMF(hlc, volume, n)
reference[["chaikinAD"]] <- chaikinAD(hlc, volume)
reference[["OBV"]] <- as.numeric(OBV(close, volume))
# TTR averages the three prices with mean(), which can differ from (H + L + C) / 3 in the last
# bit, and compares typical prices exactly where mfi takes moves within the comparison tolerance
# as ties: TTR is given the typical prices as one column, with such moves taken as ties.
typical <- (high + low + close) / 3
for (i in 2:count) if (abs(typical[i] - typical[i - 1]) < 1e-12) typical[i] <- typical[i - 1]
for (n in c(3, 14, 50)) reference[[paste0("MFI_", n)]] <- as.numeric(MFI(typical, volume, n))
# ---- end of directional movement, true range and money flow ----
# ---- Highest and lowest over a window ----
for (n in c(5, 20)) {
  reference[[paste0("runMax_", n)]] <- runMax(close, n)
  reference[[paste0("runMin_", n)]] <- runMin(close, n)
}
# ---- end of highest and lowest ----

text <- as.data.frame(lapply(reference, function(x) ifelse(is.na(x), "NA", sprintf("%.17g", x))))
write.csv(text, file.path(folder, "ttr.csv"), row.names = FALSE, quote = FALSE)
