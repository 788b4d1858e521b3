// Start-up of the restore window: create the dialog, run it modally, keep its exit code.
#include "restore_window/restore_app.h"

#include "restore_window/restore_dlg.h"

BOOL CRestoreApp::InitInstance() {
  if (!m_service) return FALSE;
  CRestoreDlg dlg(*m_service);
  dlg.SetInitialImage(m_initialImage);
  dlg.SetVerify(m_verify);
  dlg.SetStopRequest(m_stopRequest);
  m_pMainWnd = &dlg;
  const int result = dlg.DoModal();
  m_exitCode = result < 0 ? 1 : dlg.ExitCode();
  m_signal = dlg.StoppedBySignal();
  m_endReport = dlg.EndReport();
  m_pMainWnd = nullptr;
  return FALSE;
}
