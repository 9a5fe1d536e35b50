/*
 * Keeps the one installed delivery answer behind a mutex; each query copies the shared pointer
 * under the lock, asks it outside the lock, and gives false while none is installed.
 */
#include "jobs/SignalDelivery.h"

#include <mutex>

namespace mv {
namespace {

std::mutex configMutex;
std::shared_ptr<SignalDeliveryConfig> installed;

std::shared_ptr<SignalDeliveryConfig> Installed() {
  std::lock_guard<std::mutex> lock(configMutex);
  return installed;
}

}  // namespace

void SetSignalDeliveryConfig(std::shared_ptr<SignalDeliveryConfig> config) {
  std::lock_guard<std::mutex> lock(configMutex);
  installed = std::move(config);
}

bool IsEmailConfigured() {
  auto config = Installed();
  return config && config->IsEmailConfigured();
}

bool IsUploadConfigured() {
  auto config = Installed();
  return config && config->IsUploadConfigured();
}

}  // namespace mv
