// The toolkit seam on Win32: the dialog from the program's resource script (template 102), its real
// controls (Button, ComboBox, Static, msctls_progress32 from the common controls), the system's message
// boxes and message loop. Notifications reach the dialog as WM_COMMAND does, exactly as from the other
// backends.
#pragma once

#include <functional>
#include <string>

#include "toolkit/win32/win32_window.h"
#include "toolkit/window_backend.h"

class Win32Backend : public WindowBackend, private w32::Events {
 public:
  Win32Backend() = default;
  ~Win32Backend() override;

  // Why the last CreateDialog failed.
  const std::string& Why() const { return m_why; }
  // Called when the window is asked to close while a handler runs (a close during a copy), before the
  // close waits in line: the copy can then stop early instead of running to its end.
  void SetOnCloseWhileBusy(std::function<void()> onClose) { m_onCloseWhileBusy = std::move(onClose); }
  // The dialog's (ID 0) or a control's rectangle on the screen: x, y, width, height.
  bool ScreenRect(int id, int rect[4]) const;
  // The dialog's client area on the screen, in the same form.
  bool ClientRect(int rect[4]) const;

  bool CreateDialog(const DialogTemplate& tmpl, DialogSink& sink) override;
  int RunModalLoop() override;
  void EndDialog(int result) override;
  void DestroyDialog() override;
  void PostMessage(unsigned message) override;

  int GetCheck(int id) const override;
  void SetCheck(int id, int check) override;
  bool IsVisible(int id) const override;
  void Show(int id, bool show) override;
  bool IsEnabled(int id) const override;
  void Enable(int id, bool enable) override;
  CString GetText(int id) const override;
  void SetText(int id, const CString& text) override;
  int AddString(int id, const CString& text) override;
  void ResetContent(int id) override;
  int GetCount(int id) const override;
  CString GetEntry(int id, int index) const override;
  int GetCurSel(int id) const override;
  void SetRange32(int id, int lower, int upper) override;
  void SetPos(int id, int pos) override;
  void Invalidate(bool erase) override;
  void UpdateWindow() override;
  void SetIcon(int iconResource, bool big) override;
  void CenterWindow() override;
  int MessageBox(const CString& text, const CString& caption, unsigned flags) override;
  int AskBox(const CString& text, const CString& caption, const CString& yes, const CString& no) override;
  CString ChooseFile(const CString& caption) override;
  void SetTimer(unsigned ms) override;

 protected:
  // Called once the dialog is on the screen, before the first message is delivered.
  virtual void OnShown() {}

 private:
  void Command(int id, int code) override;
  void Close() override;
  void Timer() override;
  // Delivers the close that came while a handler ran, once no handler runs.
  void DeliverPendingClose();

  w32::Window m_dialog = 0;
  DialogSink* m_sink = nullptr;
  bool m_showOnRun = false;  // the template's WS_VISIBLE, applied when the modal loop starts
  bool m_ended = false;
  int m_handlerDepth = 0;         // handlers running (a box's own loop may deliver messages inside one)
  bool m_closePending = false;    // a close came while a handler ran: it is delivered after the handler
  bool m_ownClosePosted = false;  // the close in the queue is the program's own PostMessage(WM_CLOSE)
  std::function<void()> m_onCloseWhileBusy;
  int m_result = 0;
  std::string m_why;
};
