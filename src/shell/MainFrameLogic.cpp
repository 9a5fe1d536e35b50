/*
 * Computes the main window's placements, toolbar items and tips, stored toolbar state and timer
 * rounds as plain functions of their inputs, so they run without a window. The only shared state
 * is the ping sender, a process-wide function guarded by a mutex: SetPingSender writes it and
 * SendPingEmail reads it.
 */
#include "shell/MainFrameLogic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/DpiScale.h"

namespace mv {

ChildPlacement WholeClientPlacement(int clientWidth, int clientHeight) { return {0, 0, clientWidth, clientHeight}; }

ChildPlacement CalculationsPlacement(int clientWidth, int clientHeight, int dpiX) {
  // Example: a 1200-pixel client gets ScaleLength(900, dpiX), while an 850-pixel client keeps its
  // 850.
  const int width = clientWidth >= 900 ? ScaleLength(900, dpiX) : clientWidth;
  return {0, 0, width, clientHeight};
}

ChildPlacement ScreenerPlacement(int clientWidth, int clientHeight, int32_t storedWidth) {
  return {0, 0, storedWidth >= 50 ? storedWidth : clientWidth, clientHeight};
}

const std::vector<ToolbarItem>& MainToolbarItems() {
  static const std::vector<ToolbarItem> items = {
      {CMD_ONECLICK_SETUPS, 0, "OneClick Setups"},
      {CMD_AUTOSEARCH_SETUPS, 1, "AutoSearch Setups"},
      {CMD_STRATEGY_SETUPS, 2, "Strategy Setups"},
      {CMD_MULTI_SYSTEM_SETUPS, 3, "Multi-System Setups"},
      {CMD_SIGNAL_SETUPS, 4, "Signal Setups"},
      {CMD_CUSTOM_FORMULA_SETUPS, 5, "Custom Formula Setups"},
      {CMD_SYMBOLS, 6, "Price and Symbol Setups"},
      {CMD_SECTOR_SETUPS, 7, "Sector Setups"},
      {CMD_SCHEDULING, 8, "Scheduling Setups"},
      {CMD_TRADE_SETTINGS, 9, "Trade Settings"},
      {},
      {CMD_RUN_COMBINATIONS, 10, "Run Combinations"},
      {CMD_RUN_SIGNAL, 11, "Run Signals"},
      {},
      {CMD_DISPLAY_RESULTS, 12, "Display Results"},
      {CMD_CHARTS, 13, "Display Charts"},
      {CMD_DAILY_SIGNALS, 14, "Display Signals"},
      {CMD_CALCULATIONS, 15, "Display Calculations"},
      {CMD_SCREENER, 16, "Display Screener"},
      {CMD_PROCESSOR, 17, "Display Processor"},
      {},
      {CMD_HELP_CONTENTS, 18, "Help Contents"},
      {CMD_EXIT, 19, "Exit Program"},
  };
  return items;
}

std::string ToolbarTip(int command) {
  if (command == CMD_SYSTEM_SETTINGS) return "System Settings";
  if (command == CMD_HELP_MOVIES) return "Help Movies";
  for (const ToolbarItem& item : MainToolbarItems()) {
    // The command test keeps a query for 0 from matching a separator, whose tip is null.
    if (item.command != 0 && item.command == command) return item.tip;
  }
  return {};
}

ToolbarState ParseToolbarState(const std::string& text) {
  ToolbarState state;
  if (text.empty()) return state;
  int32_t values[3] = {0, 0, 0};
  const char* at = text.c_str();
  for (int32_t& value : values) {
    // strtol reads 0 from an empty or non-numeric field, and fields missing after the last comma
    // stay 0, so "1" gives shown, not docked, top.
    value = static_cast<int32_t>(std::strtol(at, nullptr, 10));
    const char* comma = std::strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  state.shown = values[0] != 0 ? 1 : 0;
  state.docked = values[1] != 0 ? 1 : 0;
  const int32_t side = values[2];
  state.side = (side == kDockSideLeft || side == kDockSideRight || side == kDockSideBottom) ? side : kDockSideTop;
  return state;
}

std::string FormatToolbarState(const ToolbarState& state) {
  return std::to_string(state.shown) + "," + std::to_string(state.docked) + "," + std::to_string(state.side);
}

IndicatorPicture ActivityIndicator::NextPicture(bool paused, bool running) {
  if (paused) {
    second_ = false;
    return IndicatorPicture::Paused;
  }
  if (!running) return IndicatorPicture::Idle;
  // While a job runs, the pictures go Idle, Running, Idle and so on. Only a pause restarts them
  // from Idle, so a job that stops and starts again may resume on Running.
  const IndicatorPicture picture = second_ ? IndicatorPicture::Running : IndicatorPicture::Idle;
  second_ = !second_;
  return picture;
}

ClientLabelsLayout LayoutClientLabels(int right, int bottom, int nameWidth) {
  const int w = std::max(nameWidth, 50);
  // Example: right 800, bottom 600 and a 30-pixel name (raised to 50) put the values at x 740, the
  // label ends at 730, the database line at y 580 and the filters line at 565.
  return {right - w - 10, right - w - 20, bottom - 20, bottom - 35};
}

LogoOrigin LogoPlacement(int clientWidth, int clientHeight) {
  return {clientWidth / 2 - 48, clientHeight / 2 - 61};
}

bool PingMinuteTick(int32_t* minuteCount, bool pingEnabled, int32_t hours) {
  if (!pingEnabled) {
    *minuteCount = 0;
    return false;
  }
  ++*minuteCount;
  // Hours of 0 or 1 send on the 60th tick; hours of 3 send on the 180th.
  if (*minuteCount < 60 * std::max<int32_t>(hours, 1)) return false;
  *minuteCount = 0;
  return true;
}

namespace {

std::mutex g_pingLock;
PingSender g_pingSender;

}  // namespace

PingSender SetPingSender(PingSender sender) {
  std::lock_guard lock(g_pingLock);
  // The swap hands back the previous sender, so a caller can put it back later.
  std::swap(g_pingSender, sender);
  return sender;
}

int SendPingEmail(const std::string& address, std::string* error) {
  PingSender sender;
  {
    std::lock_guard lock(g_pingLock);
    // The sender is copied under the lock and called outside it, so a slow send does not block
    // SetPingSender, and a replacement does not touch a send already under way.
    sender = g_pingSender;
  }
  if (!sender) {
    if (error) *error = "The ping e-mail to " + address + " was not sent: this program cannot send e-mail yet.";
    return 1;
  }
  std::string text;
  const int result = sender(address, &text);
  // The error text is overwritten even on success, left empty when the sender wrote nothing; any
  // non-zero result becomes 1.
  if (error) *error = text;
  return result == 0 ? 0 : 1;
}

}  // namespace mv
