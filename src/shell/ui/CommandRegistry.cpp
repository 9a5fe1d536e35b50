/*
 * Keeps one process-wide registry, guarded by a mutex, that maps command ids to handlers and
 * window classes to layout handling, each entry tagged with the owner that registered it. A
 * registration replaces all earlier entries of the same owner at once; an id or class already held
 * by another owner is refused, and every refusal is logged and returned. Lookups return copies
 * taken under the lock, so callers run handlers without holding it; an unknown id or class yields
 * an empty value that callers must test.
 */
#include "shell/ui/CommandRegistry.h"

#include <map>
#include <mutex>

#include "core/EventSink.h"

namespace mv {
namespace {

struct CommandEntry {
  std::string owner;
  CommandHandler handler;
};

struct KindEntry {
  std::string owner;
  LayoutWindowKind layout;
};

struct Registry {
  std::mutex lock;
  std::map<int, CommandEntry> commands;
  std::map<QString, KindEntry> kinds;
};

Registry& TheRegistry() {
  // Created on first use; the language makes that initialisation thread-safe.
  static Registry registry;
  return registry;
}

// Removes the owner's entries; the registry's lock is held.
void RemoveOwner(Registry& registry, const std::string& owner) {
  std::erase_if(registry.commands, [&](const auto& entry) { return entry.second.owner == owner; });
  std::erase_if(registry.kinds, [&](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace

std::vector<std::string> RegisterWindows(WindowRegistration registration) {
  Registry& registry = TheRegistry();
  std::vector<std::string> refused;
  {
    std::lock_guard lock(registry.lock);
    // Removing the owner's old entries first lets an owner register again without its own entries
    // counting as conflicts.
    RemoveOwner(registry, registration.owner);
    for (WindowRegistration::Command& command : registration.commands) {
      if (!command.handler) {
        refused.push_back("Command " + std::to_string(command.id) + " of " + registration.owner + " has no handler.");
        continue;
      }
      // try_emplace keeps the first owner's entry, so a duplicate id is refused and the text names
      // the owner that holds it.
      auto [at, added] = registry.commands.try_emplace(command.id, CommandEntry{registration.owner, command.handler});
      if (!added) {
        refused.push_back("Command " + std::to_string(command.id) + " is registered by " + at->second.owner +
                          " and cannot be registered by " + registration.owner + ".");
      }
    }
    for (WindowRegistration::Kind& kind : registration.kinds) {
      const std::string name = kind.windowClass.toStdString();
      // A kind needs at least one of saveRow and restoreRow; SaveWindowLayout and
      // RestoreWindowLayout each test the one they use.
      if (!kind.layout.saveRow && !kind.layout.restoreRow) {
        refused.push_back("Window kind " + name + " of " + registration.owner + " has no layout handling.");
        continue;
      }
      auto [at, added] = registry.kinds.try_emplace(kind.windowClass, KindEntry{registration.owner, kind.layout});
      if (!added) {
        refused.push_back("Window kind " + name + " is registered by " + at->second.owner +
                          " and cannot be registered by " + registration.owner + ".");
      }
    }
  }
  // Logged after the lock is released. The returned list is empty when every entry was accepted.
  for (const std::string& text : refused) LogEvent(EVENT_INFO | EVENT_ERROR, text);
  return refused;
}

void UnregisterWindows(const std::string& owner) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  RemoveOwner(registry, owner);
}

CommandHandler RegisteredCommand(int id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  const auto it = registry.commands.find(id);
  // An unknown id gives an empty CommandHandler, which must be tested before it is called.
  return it == registry.commands.end() ? CommandHandler{} : it->second.handler;
}

std::string CommandOwner(int id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  const auto it = registry.commands.find(id);
  return it == registry.commands.end() ? std::string() : it->second.owner;
}

LayoutWindowKind RegisteredWindowKind(const QString& windowClass) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  const auto it = registry.kinds.find(windowClass);
  return it == registry.kinds.end() ? LayoutWindowKind{} : it->second.layout;
}

}  // namespace mv
