/*
 * Stores the installed window hooks, shell hooks and results opener, each guarded by one shared
 * mutex. Getters return a copy of the shared_ptr or function, so a caller can use it after the
 * lock is released, and its copy keeps the old hooks object alive even if another thread installs
 * a replacement meanwhile.
 */
#include "jobs/ProcessorHooks.h"

#include <mutex>

namespace mv {
namespace {

std::mutex g_mutex;
std::shared_ptr<ProcessorWindowHooks> g_window;
std::shared_ptr<ControllerShellHooks> g_shell;
RunResultsOpener g_resultsOpener;

}  // namespace

void SetProcessorWindowHooks(std::shared_ptr<ProcessorWindowHooks> hooks) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_window = std::move(hooks);
}

std::shared_ptr<ProcessorWindowHooks> GetProcessorWindowHooks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_window;
}

void SetControllerShellHooks(std::shared_ptr<ControllerShellHooks> hooks) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_shell = std::move(hooks);
}

std::shared_ptr<ControllerShellHooks> GetControllerShellHooks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_shell;
}

void SetRunResultsOpener(RunResultsOpener opener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_resultsOpener = std::move(opener);
}

RunResultsOpener GetRunResultsOpener() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_resultsOpener;
}

}  // namespace mv
