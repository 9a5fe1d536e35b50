// Help pages. Each help topic is an HTML page named by its topic number in the program's help
// folder. Core code asks for a topic through ShowHelpTopic; the window layer installs the
// handler that opens the page, tests install one that records the topics asked for.
#pragma once

#include <functional>
#include <string>

#include "core/MessageBox.h"

namespace mv {

using HelpHandler = std::function<void(WindowHandle owner, int topic)>;

// Opens the help at the topic (through the installed handler; without one nothing happens).
void ShowHelpTopic(WindowHandle owner, int topic);
// The same; kept as a separate name for the callers that open the help by context number.
void ShowHelpContext(WindowHandle owner, int topic);
// Installs the handler (empty removes it). Returns the previous one.
HelpHandler SetHelpHandler(HelpHandler handler);

// The page of a topic: "<topic>.html".
std::string HelpTopicFileName(int topic);
// The page of a topic in a help folder ("/" is added to the folder when missing).
std::string HelpTopicPath(const std::string& helpFolder, int topic);

}  // namespace mv
