// Headless controls in memory, the modal loop that runs a script, and the scripted user's actions.
#include "toolkit/headless/headless_backend.h"

#include "toolkit/afx.h"

// Returns nullptr for an ID the template did not declare; each getter below turns that into 0,
// false, an empty string or CB_ERR instead of failing.
const HeadlessControl* HeadlessBackend::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

HeadlessControl* HeadlessBackend::Find(int id) {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

// With FailCreate set it returns false before touching any state. Otherwise it keeps pointers to
// the template and sink, so both must stay alive while the dialog runs.
bool HeadlessBackend::CreateDialog(const DialogTemplate& tmpl, DialogSink& sink) {
  if (m_failCreate) return false;
  m_template = &tmpl;
  m_sink = &sink;
  m_controls.clear();
  m_posted.clear();
  for (const ControlTemplate& c : tmpl.controls) {
    // Controls are keyed by ID. If two template entries share an ID, the later one overwrites the
    // earlier one's fields, but keeps the earlier text when its own text is null.
    HeadlessControl& control = m_controls[c.id];
    control.kind = c.kind;
    control.visible = (c.style & WS_VISIBLE) != 0;
    control.enabled = (c.style & WS_DISABLED) == 0;
    // The low four bits of a button style give its type. For example, 0x00010009 & 0xF is 9, which
    // is BS_AUTORADIOBUTTON, while BS_DEFPUSHBUTTON (1) never self-checks.
    control.autoRadio = c.kind == ControlKind::RadioButton && (c.style & 0xF) == BS_AUTORADIOBUTTON;
    control.autoCheck = c.kind == ControlKind::CheckBox && (c.style & 0xF) == BS_AUTOCHECKBOX;
    if (c.text) control.text = c.text;
  }
  m_created = true;
  m_ended = false;
  // With the interval back at 0, Tick refuses until the dialog calls SetTimer.
  m_timerMs = 0;
  return true;
}

// First the observer hears of initialization. Then messages posted during initialization are
// delivered before the script runs. The result is whatever the last EndDialog set, or 0 if none
// ever ran.
int HeadlessBackend::RunModalLoop() {
  if (m_observer) m_observer->OnInitialized();
  DeliverPosted();
  if (!m_ended && m_script) {
    HeadlessUser user(*this);
    m_script(user);
  }
  if (!m_ended) {
    HeadlessUser user(*this);
    user.Close();
  }
  if (m_observer) m_observer->OnClosed(m_result);
  return m_result;
}

// Only the first result counts; later calls while ended change nothing.
void HeadlessBackend::EndDialog(int result) {
  if (m_ended) return;
  m_ended = true;
  m_result = result;
}

// The controls are kept, so a test can still read their final state through Control() after the
// dialog is destroyed.
void HeadlessBackend::DestroyDialog() {
  m_created = false;
  m_sink = nullptr;
}

void HeadlessBackend::PostMessage(unsigned message) { m_posted.push_back(message); }

// Delivery is first in, first out. A message posted by a handler is appended and delivered in the
// same loop. Delivery stops as soon as the dialog ends, leaving the rest queued until the next
// CreateDialog clears them.
void HeadlessBackend::DeliverPosted() {
  while (!m_posted.empty() && !m_ended && m_sink) {
    const unsigned message = m_posted.front();
    m_posted.pop_front();
    m_sink->OnMessage(message);
  }
}

// The command handler runs to completion before any posted message. So a WM_CLOSE posted inside a
// handler arrives after that handler returns.
void HeadlessBackend::Deliver(int id, int code) {
  if (m_sink) m_sink->OnCommand(id, code);
  DeliverPosted();
}

int HeadlessBackend::GetCheck(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? c->check : 0;
}
void HeadlessBackend::SetCheck(int id, int check) {
  if (HeadlessControl* c = Find(id)) c->check = check;
}
bool HeadlessBackend::IsVisible(int id) const {
  const HeadlessControl* c = Control(id);
  return c && c->visible;
}
void HeadlessBackend::Show(int id, bool show) {
  HeadlessControl* c = Find(id);
  if (!c || c->visible == show) return;
  c->visible = show;
  if (m_observer) m_observer->OnShow(id, show);
}
bool HeadlessBackend::IsEnabled(int id) const {
  const HeadlessControl* c = Control(id);
  return c && c->enabled;
}
void HeadlessBackend::Enable(int id, bool enable) {
  if (HeadlessControl* c = Find(id)) c->enabled = enable;
}
CString HeadlessBackend::GetText(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? c->text : CString();
}
void HeadlessBackend::SetText(int id, const CString& text) {
  HeadlessControl* c = Find(id);
  if (!c) return;
  c->text = text;
  if (m_observer) m_observer->OnText(id, text);
}
// Returns the new entry's index: the first entry added after ResetContent gets 0.
int HeadlessBackend::AddString(int id, const CString& text) {
  HeadlessControl* c = Find(id);
  if (!c) return CB_ERR;
  c->entries.push_back(text);
  return static_cast<int>(c->entries.size()) - 1;
}
void HeadlessBackend::ResetContent(int id) {
  if (HeadlessControl* c = Find(id)) {
    c->entries.clear();
    c->selection = -1;
  }
}
int HeadlessBackend::GetCount(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? static_cast<int>(c->entries.size()) : 0;
}
CString HeadlessBackend::GetEntry(int id, int index) const {
  const HeadlessControl* c = Control(id);
  if (!c || index < 0 || index >= static_cast<int>(c->entries.size())) return {};
  return c->entries[static_cast<size_t>(index)];
}
int HeadlessBackend::GetCurSel(int id) const {
  const HeadlessControl* c = Control(id);
  return c ? c->selection : CB_ERR;
}
void HeadlessBackend::SetRange32(int id, int lower, int upper) {
  HeadlessControl* c = Find(id);
  if (!c) return;
  c->rangeMin = lower;
  c->rangeMax = upper;
  // The observer always receives the full state (range and position), not just what changed.
  if (m_observer) m_observer->OnProgress(id, c->rangeMin, c->rangeMax, c->pos);
}
void HeadlessBackend::SetPos(int id, int pos) {
  HeadlessControl* c = Find(id);
  if (!c) return;
  c->pos = pos;
  if (m_observer) m_observer->OnProgress(id, c->rangeMin, c->rangeMax, c->pos);
}
void HeadlessBackend::Invalidate(bool) {}
void HeadlessBackend::UpdateWindow() { ++m_repaints; }
void HeadlessBackend::SetIcon(int iconResource, bool big) { (big ? m_bigIcon : m_smallIcon) = iconResource; }
void HeadlessBackend::CenterWindow() { m_centered = true; }

// Every message box is recorded and answered IDOK at once.
int HeadlessBackend::MessageBox(const CString& text, const CString& caption, unsigned flags) {
  m_boxes.push_back({text, caption, flags, {}, {}});
  if (m_observer) m_observer->OnBox(m_boxes.back());
  return IDOK;
}

int HeadlessBackend::AskBox(const CString& text, const CString& caption, const CString& yes, const CString& no) {
  m_boxes.push_back({text, caption, MB_OK, yes, no});
  // A copy is taken because the callbacks may add more boxes, which can reallocate m_boxes.
  const RecordedBox asked = m_boxes.back();
  if (m_observer) m_observer->OnBox(asked);
  if (m_onQuestion) m_onQuestion(asked);
  if (m_answers.empty()) return IDCANCEL;
  const int answer = m_answers.front();
  m_answers.pop_front();
  // Any queued answer other than IDOK counts as no. For example, AnswerNext(IDYES) yields
  // IDCANCEL.
  return answer == IDOK ? IDOK : IDCANCEL;
}

CString HeadlessBackend::ChooseFile(const CString&) {
  if (m_chosen.empty()) return {};
  const CString path = m_chosen.front();
  m_chosen.pop_front();
  return path;
}

// The checks run in order, so the refusal names the first obstacle: a closed dialog before an
// unknown ID, and hidden before disabled.
bool HeadlessUser::Usable(int id) {
  if (!m_backend.IsOpen()) {
    m_refusal = "the dialog has closed";
    return false;
  }
  const HeadlessControl* c = m_backend.Control(id);
  if (!c) {
    m_refusal = "the dialog has no control " + std::to_string(id);
    return false;
  }
  if (!c->visible) {
    m_refusal = "the control is hidden";
    return false;
  }
  if (!c->enabled) {
    m_refusal = "the control is disabled";
    return false;
  }
  m_refusal.clear();
  return true;
}

bool HeadlessUser::Click(int id) {
  if (!Usable(id)) return false;
  // Usable succeeded, so c is not null here.
  HeadlessControl* c = m_backend.Find(id);
  // An automatic radio button checks itself, then notifies: on every click, checked before or not.
  if (c->autoRadio) c->check = BST_CHECKED;
  // A check box turns its check over before it notifies.
  if (c->autoCheck) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  m_backend.Deliver(id, BN_CLICKED);
  return true;
}

bool HeadlessUser::Select(int id, int index) {
  if (!Usable(id)) return false;
  HeadlessControl* c = m_backend.Find(id);
  if (index < 0 || index >= static_cast<int>(c->entries.size())) {
    m_refusal = "the list has no entry " + std::to_string(index);
    return false;
  }
  // Selecting the entry that is already selected still notifies CBN_SELCHANGE.
  c->selection = index;
  m_backend.Deliver(id, CBN_SELCHANGE);
  return true;
}

bool HeadlessUser::SelectText(int id, const CString& text) {
  if (!Usable(id)) return false;
  const HeadlessControl* c = m_backend.Control(id);
  for (size_t i = 0; i < c->entries.size(); ++i) {
    // With duplicate entries, the lowest index wins. Select repeats the usability check and sets
    // the refusal on failure.
    if (c->entries[i] == text) return Select(id, static_cast<int>(i));
  }
  m_refusal = "the list has no entry \"" + text.ToUtf8() + "\"";
  return false;
}

bool HeadlessUser::Close() {
  if (!m_backend.IsOpen()) {
    m_refusal = "the dialog has closed";
    return false;
  }
  // IDCANCEL is delivered even when the template has no control with that ID, just as a caption
  // close button would send it.
  m_backend.Deliver(IDCANCEL, BN_CLICKED);
  return true;
}

bool HeadlessUser::Tick() {
  if (!m_backend.IsOpen()) {
    m_refusal = "the dialog has closed";
    return false;
  }
  if (m_backend.m_timerMs == 0) {
    m_refusal = "no timer runs";
    return false;
  }
  m_refusal.clear();
  // The timer message goes straight to the sink, not through Deliver, then posted messages follow.
  if (m_backend.m_sink) m_backend.m_sink->OnMessage(WM_TIMER);
  m_backend.DeliverPosted();
  return true;
}
