// CRestoreApp: the application object of the restore window; its start-up runs the restore dialog once.
#pragma once

#include <string>

#include "restore_window/restore_service.h"
#include "toolkit/afx.h"

class CRestoreApp : public CWinApp {
 public:
  // The restore side the dialog talks to; set by the front end before the application runs.
  void SetService(RestoreService* service) { m_service = service; }
  void SetInitialImage(const std::string& path) { m_initialImage = path; }
  // Whether "Verify after writing" starts checked.
  void SetVerify(bool verify) { m_verify = verify; }
  // The dialog's exit code once it has closed (1 when it could not run).
  int ExitCode() const { return m_exitCode; }

  BOOL InitInstance() override;

 private:
  RestoreService* m_service = nullptr;
  std::string m_initialImage;
  bool m_verify = true;
  int m_exitCode = 1;
};
