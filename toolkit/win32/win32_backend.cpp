// The Win32 backend: the dialog's controls are the system's own; the program's changes never notify.
#include "toolkit/win32/win32_backend.h"

Win32Backend::~Win32Backend() { DestroyDialog(); }

bool Win32Backend::CreateDialog(const DialogTemplate& tmpl, DialogSink& sink) {
  DestroyDialog();
  m_sink = &sink;
  m_ended = false;
  m_result = 0;
  m_handlerDepth = 0;
  m_closePending = false;
  m_ownClosePosted = false;
  m_showOnRun = (tmpl.style & WS_VISIBLE) != 0;
  m_dialog = w32::CreateFromResource(tmpl.id, *this, m_why);
  return m_dialog != 0;
}

int Win32Backend::RunModalLoop() {
  if (!m_dialog) return -1;
  if (m_showOnRun && !m_ended) {
    w32::Show(m_dialog, 0, true);
    w32::Update(m_dialog);
    OnShown();
  }
  w32::RunLoop(m_dialog, &m_ended);
  return m_result;
}

void Win32Backend::EndDialog(int result) {
  m_ended = true;
  m_result = result;
  if (m_dialog) w32::Wake(m_dialog);
}

void Win32Backend::DestroyDialog() {
  if (m_dialog) w32::Destroy(m_dialog);
  m_dialog = 0;
}

void Win32Backend::PostMessage(unsigned message) {
  if (m_dialog && message == 0x0010) {  // WM_CLOSE, the one message the dialog posts
    m_ownClosePosted = true;
    w32::PostClose(m_dialog);
  }
}

// The window procedure runs one message at a time: a handler that is running blocks the window, and a
// posted close waits in the queue until it has returned. A message box's own loop, and the repaints
// during a copy, may still hand the dialog a close while a handler runs: it waits in line too.
void Win32Backend::Command(int id, int code) {
  if (!m_sink || m_ended) return;
  // Inside a handler only the program's own changes notify (a hidden list's close-up and lost focus):
  // changes from the program never notify.
  if (m_handlerDepth > 0) return;
  ++m_handlerDepth;
  m_sink->OnCommand(id, code);
  --m_handlerDepth;
  DeliverPendingClose();
}

void Win32Backend::Close() {
  if (!m_sink || m_ended) return;
  const bool own = m_ownClosePosted;
  m_ownClosePosted = false;
  if (m_handlerDepth > 0) {
    // A close from the user during a copy asks the copy to stop; the dialog sees the close afterwards.
    if (!own && !m_closePending && m_onCloseWhileBusy) m_onCloseWhileBusy();
    m_closePending = true;
    return;
  }
  m_closePending = false;
  ++m_handlerDepth;
  m_sink->OnMessage(0x0010);
  --m_handlerDepth;
  DeliverPendingClose();
}

void Win32Backend::DeliverPendingClose() {
  if (!m_closePending || !m_sink || m_ended) return;
  m_closePending = false;
  ++m_handlerDepth;
  m_sink->OnMessage(0x0010);
  --m_handlerDepth;
}

int Win32Backend::GetCheck(int id) const { return w32::GetCheck(m_dialog, id); }
void Win32Backend::SetCheck(int id, int check) { w32::SetCheck(m_dialog, id, check); }
bool Win32Backend::IsVisible(int id) const {
  if (id == 0) return m_dialog != 0 && (m_showOnRun || w32::IsShown(m_dialog, 0));
  return w32::IsShown(m_dialog, id);
}
bool Win32Backend::ScreenRect(int id, int rect[4]) const {
  return m_dialog != 0 && w32::ScreenRect(m_dialog, id, rect[0], rect[1], rect[2], rect[3]);
}
bool Win32Backend::ClientRect(int rect[4]) const {
  return m_dialog != 0 && w32::ClientScreenRect(m_dialog, rect[0], rect[1], rect[2], rect[3]);
}
void Win32Backend::Show(int id, bool show) { w32::Show(m_dialog, id, show); }
bool Win32Backend::IsEnabled(int id) const { return w32::IsEnabled(m_dialog, id); }
void Win32Backend::Enable(int id, bool enable) { w32::Enable(m_dialog, id, enable); }
CString Win32Backend::GetText(int id) const { return CString(w32::GetText(m_dialog, id)); }
void Win32Backend::SetText(int id, const CString& text) { w32::SetText(m_dialog, id, text.str()); }
int Win32Backend::AddString(int id, const CString& text) { return w32::AddString(m_dialog, id, text.str()); }
void Win32Backend::ResetContent(int id) { w32::ResetContent(m_dialog, id); }
int Win32Backend::GetCount(int id) const { return w32::GetCount(m_dialog, id); }
CString Win32Backend::GetEntry(int id, int index) const { return CString(w32::GetEntry(m_dialog, id, index)); }
int Win32Backend::GetCurSel(int id) const { return w32::GetCurSel(m_dialog, id); }
void Win32Backend::SetRange32(int id, int lower, int upper) { w32::SetRange32(m_dialog, id, lower, upper); }

// Each step of a copy reaches the screen at once: the copy runs inside a handler, with no message loop.
void Win32Backend::SetPos(int id, int pos) {
  w32::SetPos(m_dialog, id, pos);
  w32::Update(m_dialog);
  w32::PumpWhileBusy(m_dialog);
}

void Win32Backend::Invalidate(bool erase) { w32::Invalidate(m_dialog, erase); }
void Win32Backend::UpdateWindow() {
  w32::Update(m_dialog);
  w32::PumpWhileBusy(m_dialog);
}
void Win32Backend::SetIcon(int iconResource, bool big) { w32::SetIcon(m_dialog, iconResource, big); }
void Win32Backend::CenterWindow() { w32::Center(m_dialog); }
int Win32Backend::MessageBox(const CString& text, const CString& caption, unsigned flags) {
  return w32::ShowBox(m_dialog, text.str(), caption.str(), flags);
}

// Boxes and the file chooser run their own loops: what reaches the dialog meanwhile waits for them.
int Win32Backend::AskBox(const CString& text, const CString& caption, const CString& yes, const CString& no) {
  ++m_handlerDepth;
  const int answer = w32::AskBox(m_dialog, text.str(), caption.str(), yes.str(), no.str());
  --m_handlerDepth;
  return answer;
}

CString Win32Backend::ChooseFile(const CString& caption) {
  ++m_handlerDepth;
  const std::u16string path = w32::ChooseFile(m_dialog, caption.str());
  --m_handlerDepth;
  return CString(path);
}

void Win32Backend::SetTimer(unsigned ms) {
  if (m_dialog) w32::SetTimer(m_dialog, ms);
}

// A tick that comes while a handler runs is dropped: the next one comes soon.
void Win32Backend::Timer() {
  if (!m_sink || m_ended || m_handlerDepth > 0) return;
  ++m_handlerDepth;
  m_sink->OnMessage(0x0113);  // WM_TIMER
  --m_handlerDepth;
  DeliverPendingClose();
}
