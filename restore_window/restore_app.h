// CRestoreApp: the application object of the restore window; its start-up runs the restore dialog once.
#pragma once

#include <atomic>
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
  // The flag Ctrl-C and SIGTERM set (CRestoreDlg::SetStopRequest).
  void SetStopRequest(const std::atomic<int>* stop) { m_stopRequest = stop; }
  // The dialog's exit code once it has closed (1 when it could not run).
  int ExitCode() const { return m_exitCode; }
  // The signal that closed the dialog (0: none), and each card's verdict of its last restore.
  int StoppedBySignal() const { return m_signal; }
  const std::string& EndReport() const { return m_endReport; }

  BOOL InitInstance() override;

 private:
  RestoreService* m_service = nullptr;
  std::string m_initialImage;
  bool m_verify = true;
  const std::atomic<int>* m_stopRequest = nullptr;
  int m_exitCode = 1;
  int m_signal = 0;
  std::string m_endReport;
};
