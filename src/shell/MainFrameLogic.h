// The main window's rules that need no window: its command numbers, where its MDI children
// open, the toolbar's buttons and its stored state (setting 144), the activity indicator's
// pictures, the places of the texts on the empty MDI area, and the periodic ping's minute
// count with the sender of the ping e-mail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/EventViewerLayout.h"
#include "db/SettingCatalogue.h"

namespace mv {

// Main-window commands (CMD_EVENT_VIEWER, 32822, is declared with the Event Viewer).
constexpr int CMD_ABOUT = 105;
constexpr int CMD_EXIT = 106;
constexpr int CMD_IMPORT_PRICES = 32772;
constexpr int CMD_STRATEGY_SETUPS = 32774;
constexpr int CMD_RUN_COMBINATIONS = 32775;
constexpr int CMD_COMBINATION_RESULTS = 32795;
constexpr int CMD_SERVER_LOG = 32803;
constexpr int CMD_CLIENT_LOG = 32804;
constexpr int CMD_DISPLAY_RESULTS = 32805;
constexpr int CMD_SYSTEM_SETTINGS = 32806;
constexpr int CMD_AUTOSEARCH_SETUPS = 32807;
constexpr int CMD_RESULTS_DATABASE = 32809;
constexpr int CMD_SECTOR_SETUPS = 32810;
constexpr int CMD_SYMBOLS = 32811;
constexpr int CMD_CLOSE_ALL = 32812;
constexpr int CMD_MINIMIZE_ALL = 32813;
constexpr int CMD_CALCULATIONS = 32814;
constexpr int CMD_DATABASE_MAINTENANCE = 32815;
constexpr int CMD_EXPORT_DATABASE = 32816;
constexpr int CMD_IMPORT_DATABASE = 32817;
constexpr int CMD_SIGNAL_SETUPS = 32818;
constexpr int CMD_RUN_SIGNAL = 32819;
constexpr int CMD_EMAIL_RESEND = 32821;
constexpr int CMD_WEBPAGE_RELOAD = 32823;
constexpr int CMD_CHARTS = 32825;
constexpr int CMD_HELP_CONTENTS = 32826;
constexpr int CMD_CLEAR_DATABASE_RESULTS = 32827;
constexpr int CMD_SCHEDULING = 32828;
constexpr int CMD_IMPORT_SECTORS = 32829;
constexpr int CMD_PROCESSOR = 32830;
constexpr int CMD_REBUILD_SECTOR_INDEXES = 32832;
constexpr int CMD_DEBUG_MODE = 32833;
constexpr int CMD_TRADE_SETTINGS = 32835;
constexpr int CMD_STRATEGY_GROUPS = 32836;
constexpr int CMD_TRADING_RULE_GROUPS = 32837;
constexpr int CMD_EXCHANGE_SETUPS = 32839;
constexpr int CMD_SHOW_TOOLBAR = 32840;
constexpr int CMD_BACKUP_SYSTEM = 32851;
constexpr int CMD_RESTORE_SYSTEM = 32852;
constexpr int CMD_SAVE_SETTINGS_ON_EXIT = 32853;
constexpr int CMD_RESTORE_ALL = 32854;
constexpr int CMD_CUSTOM_FORMULA_SETUPS = 32855;
constexpr int CMD_CHECK_FOR_UPDATES = 32856;
constexpr int CMD_MULTI_SYSTEM_SETUPS = 32872;
constexpr int CMD_TECHNICAL_SUPPORT = 32873;
constexpr int CMD_CHARTS_LISTING = 32876;
constexpr int CMD_ONECLICK_SETUPS = 32877;
constexpr int CMD_SCREENER = 32878;
constexpr int CMD_DAILY_SIGNALS = 32883;
constexpr int CMD_IMPORT_FUNDAMENTALS = 32884;
constexpr int CMD_LICENSE_AGREEMENT = 32892;
constexpr int CMD_HELP_MOVIES = 32893;
constexpr int CMD_PDF_MANUAL = 32895;
constexpr int CMD_ANNOUNCEMENTS = 32896;
constexpr int CMD_CREATE_DEBUG_FILE = 32897;
constexpr int CMD_VERIFY_SCRIPTS = 32898;
constexpr int CMD_SHOW_TIPS = 32899;
constexpr int CMD_RESET_TIPS = 32900;
constexpr int CMD_FUTURES_PRODUCT_SETUPS = 32901;
constexpr int CMD_DEFAULT_CHARTS = 32902;
constexpr int CMD_REFRESH_LISTS = 32904;
constexpr int CMD_WEB_PAGE = 32906;
// The walk-through lessons.
constexpr int CMD_LESSON_RUN_COMBINATIONS = 32842;
constexpr int CMD_LESSON_43 = 32843;
constexpr int CMD_LESSON_44 = 32844;
constexpr int CMD_LESSON_45 = 32845;
constexpr int CMD_LESSON_46 = 32846;
constexpr int CMD_LESSON_47 = 32847;
constexpr int CMD_LESSON_49 = 32849;
constexpr int CMD_LESSON_AUTOSEARCH = 32850;

// The help page of "&Contents".
constexpr int kHelpContentsTopic = 10648;

// ---- Where the MDI children open (client size in pixels) ----

// The whole client area: the Results Listing, the Daily Signals Listing, the Announcements.
ChildPlacement WholeClientPlacement(int clientWidth, int clientHeight);
// "Calculations": top left, full height; the client's width, but 900 pixels at 96 dpi scaled to
// the screen when the client is 900 pixels wide or more.
ChildPlacement CalculationsPlacement(int clientWidth, int clientHeight, int dpiX);
// The Screener: top left, full height; the stored width (setting 344) when it is 50 or more,
// else the client's width.
ChildPlacement ScreenerPlacement(int clientWidth, int clientHeight, int32_t storedWidth);

// ---- The toolbar ----

// One item of the toolbar: a command with its picture and tooltip, or a separator (command 0).
struct ToolbarItem {
  int command = 0;
  int image = -1;
  const char* tip = nullptr;
};
// The 23 items in order.
const std::vector<ToolbarItem>& MainToolbarItems();
// The tooltip of a command: the toolbar's buttons, and "System Settings" (32806) and "Help
// Movies" (32893), which have no button; empty for any other command.
std::string ToolbarTip(int command);

// The docking sides as setting 144 stores them.
constexpr int32_t kDockSideLeft = 65536;
constexpr int32_t kDockSideRight = 131072;
constexpr int32_t kDockSideTop = 262144;
constexpr int32_t kDockSideBottom = 524288;

// Setting 144: whether the toolbar is shown, whether it is docked, and the side it docks on.
struct ToolbarState {
  int32_t shown = 1;
  int32_t docked = 1;
  int32_t side = kDockSideTop;
  bool operator==(const ToolbarState&) const = default;
};
// An empty text gives the default (shown, docked at the top). Otherwise three comma-separated
// integers in that order; shown and docked are 1 when non-zero, and a side that is none of
// the four is read as the top.
ToolbarState ParseToolbarState(const std::string& text);
// "shown,docked,side".
std::string FormatToolbarState(const ToolbarState& state);

// ---- The activity indicator ----

enum class IndicatorPicture {
  Paused = 252,
  Idle = 256,  // also the first picture of the animation
  Running = 253,  // the second picture of the animation
};
// One round of the indicator (every 200 ms, or at once when woken): paused gives the paused
// picture and starts the animation again from its first picture; a running job alternates the
// two pictures of the animation, one per round; otherwise the idle picture.
class ActivityIndicator {
 public:
  IndicatorPicture NextPicture(bool paused, bool running);

 private:
  bool second_ = false;
};

// ---- The empty MDI area ----

// The places of the texts in the bottom-right corner of the MDI area (client coordinates; y is
// the top of a line). The name of the Results Database is at least 50 pixels wide for this;
// a longer one pushes the labels to its left.
struct ClientLabelsLayout {
  int valueX = 0;       // left edge of the name and of "ON"/"OFF"
  int labelRight = 0;   // right edge of "Results Database:" and "Filters:"
  int databaseY = 0;
  int filtersY = 0;
};
ClientLabelsLayout LayoutClientLabels(int right, int bottom, int nameWidth);
// The logo's top-left corner: 48 pixels left of and 61 pixels above the client's centre.
struct LogoOrigin {
  int x = 0;
  int y = 0;
};
LogoOrigin LogoPlacement(int clientWidth, int clientHeight);

// ---- The periodic ping ----

// One minute of the ping timer. With ping off the count returns to 0; with it on the count
// grows by one and, once it reaches 60 minutes times the frequency in hours, returns to 0 and
// the answer is true: the ping is sent now. A frequency under 1 hour counts as 1 hour.
bool PingMinuteTick(int32_t* minuteCount, bool pingEnabled, int32_t hours);

// Sends the ping e-mail to the address over the configured mail settings: 0 when sent, else 1
// with the failure's text. The e-mail sender installs it; without one every send fails with a
// text that says so.
using PingSender = std::function<int(const std::string& address, std::string* error)>;
PingSender SetPingSender(PingSender sender);
int SendPingEmail(const std::string& address, std::string* error);

}  // namespace mv
