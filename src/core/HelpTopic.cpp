#include "core/HelpTopic.h"

#include <charconv>
#include <mutex>

namespace mv {
namespace {

std::mutex g_mutex;
HelpHandler g_handler;

}  // namespace

void ShowHelpTopic(WindowHandle owner, int topic) {
  HelpHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler) handler(owner, topic);
}

void ShowHelpContext(WindowHandle owner, int topic) { ShowHelpTopic(owner, topic); }

HelpHandler SetHelpHandler(HelpHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  HelpHandler old = std::move(g_handler);
  g_handler = std::move(handler);
  return old;
}

std::string HelpTopicFileName(int topic) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, topic);
  (void)ec;
  return std::string(digits, end) + ".html";
}

std::string HelpTopicPath(const std::string& helpFolder, int topic) {
  std::string path = helpFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + HelpTopicFileName(topic);
}

}  // namespace mv
