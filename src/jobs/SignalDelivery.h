// Whether the daily signals can send their e-mails and upload their pages. The e-mail and upload
// settings belong to the subsystems above the job controller; they install their answer here at
// start-up. Until one is installed neither is configured.
#pragma once

#include <memory>

namespace mv {

class SignalDeliveryConfig {
 public:
  virtual ~SignalDeliveryConfig() = default;
  // E-mails can be sent: the mail server and sender are set.
  virtual bool IsEmailConfigured() = 0;
  // Pages can be uploaded: the upload server and login are set.
  virtual bool IsUploadConfigured() = 0;
};

// Installs the answer (null removes it).
void SetSignalDeliveryConfig(std::shared_ptr<SignalDeliveryConfig> config);

// False while no answer is installed.
bool IsEmailConfigured();
bool IsUploadConfigured();

}  // namespace mv
