// The window libraries' registrations as the program installs them: no two windows claim one
// command or window kind, installing again changes nothing, every command of the main window's
// table is handled by the shell or by a window, and every kind of window the layout keeps can
// be opened again from it.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/EventSink.h"
#include "program/ui/ProgramParts.h"
#include "shell/WindowLayout.h"
#include "shell/ui/CommandRegistry.h"
#include "shell/ui/MainFrame.h"

namespace mv {
namespace {

TEST(ProgramRegistrations, EveryCommandAndLayoutKindHasOneOwnerWithoutAClash) {
  std::vector<std::string> refusals;
  const EventSink previous = SetEventSink([&refusals](int32_t, std::string_view text) {
    if (text.find("registered by") != std::string_view::npos || text.find(" has no ") != std::string_view::npos) {
      refusals.emplace_back(text);
    }
  });
  InstallProgramParts();
  InstallProgramParts();
  SetEventSink(previous);
  EXPECT_TRUE(refusals.empty()) << refusals.front();

  for (const MainFrame::Command& command : MainFrame::Commands()) {
    EXPECT_TRUE(command.handler || !CommandOwner(command.id).empty()) << command.id << " " << command.text;
    // A command the shell handles itself is not taken by a window as well.
    if (command.handler) {
      EXPECT_EQ(CommandOwner(command.id), "") << command.id << " " << command.text;
    }
  }
  for (const LayoutSlot& slot : LayoutSlots()) {
    const LayoutWindowKind kind = RegisteredWindowKind(QLatin1String(slot.windowClass));
    EXPECT_TRUE(kind.saveRow && kind.restoreRow) << slot.windowClass;
  }
}

}  // namespace
}  // namespace mv
