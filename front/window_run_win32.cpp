// The window front ends on Windows: the dump dialog and the restore dialog on the Win32 backend, traced on
// request.
#include <csignal>
#include <map>
#include <memory>
#include <string>

#include "app/dump_app.h"
#include "front/headless_run.h"
#include "front/json_text.h"
#include "front/restore_window_exit.h"
#include "front/restore_window_service.h"
#include "front/shown_trace.h"
#include "front/window_run.h"
#include "res/resource.h"
#include "res/restore_resource.h"
#include "restore_window/restore_app.h"
#include "toolkit/win32/win32_backend.h"

namespace {

// The dialog (0) and its controls.
constexpr int kTraceIds[] = {0,
                             IDC_RADIO_FULL,
                             IDC_RADIO_PART,
                             IDC_RADIO_HIDDEN,
                             IDC_GROUP_OPTIONS,
                             IDC_COMBO_STORE,
                             IDC_COMBO_PART,
                             IDC_LABEL_STORE,
                             IDC_LABEL_PART,
                             IDC_STATIC_INFO,
                             IDC_BUTTON_SAVE,
                             IDC_PROGRESS};

// The Win32 backend that also prints, with --trace, what the window shows in the headless trace's form.
class TracedWin32Backend : public Win32Backend {
 public:
  explicit TracedWin32Backend(std::ostream* out) : m_out(out) {}

  void SetText(int id, const CString& text) override {
    Win32Backend::SetText(id, text);
    if (m_out && id == IDC_STATIC_INFO) *m_out << "{\"panel\":" << JsonString(text) << "}\n" << std::flush;
  }
  int MessageBox(const CString& text, const CString& caption, unsigned flags) override {
    if (m_out) {
      *m_out << "{\"box\":{\"text\":" << JsonString(text) << ",\"caption\":" << JsonString(caption)
             << ",\"flags\":" << flags << "}}\n"
             << std::flush;
    }
    return Win32Backend::MessageBox(text, caption, flags);
  }
  // Each control's screen rectangle and the dialog's client area, in the window trace's form, for a test
  // that drives the window: a window manager may move the window after this, and the client area says by
  // how much.
  void OnShown() override {
    if (!m_out) return;
    auto json = [](const int r[4]) {
      return "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
             std::to_string(r[3]) + "]";
    };
    *m_out << "{\"shown\":{";
    int rect[4];
    bool first = true;
    for (int id : kTraceIds) {
      if (!ScreenRect(id, rect)) continue;
      *m_out << (first ? "" : ",") << "\"" << id << "\":" << json(rect);
      first = false;
    }
    *m_out << "}";
    if (ClientRect(rect)) *m_out << ",\"client\":" << json(rect);
    *m_out << "}\n" << std::flush;
  }
  int RunModalLoop() override {
    const int result = Win32Backend::RunModalLoop();
    if (m_out) *m_out << "{\"closed\":true}\n" << std::flush;
    return result;
  }

 protected:
  std::ostream* m_out;
};

}  // namespace

// Every Windows session has a desktop; whether the dialog can be made there shows when it is made.
bool WindowPossible(std::string&) { return true; }

int RunWindow(const CliOptions& options, StorageServices& services, std::ostream& out, std::ostream& err,
              std::atomic<int>& stop) {
  TracedWin32Backend backend(options.trace ? &out : nullptr);
  // The dialog copies inside its Save handler; a close then stops the copy after the current block.
  backend.SetOnCloseWhileBusy([&stop] { stop.store(SIGINT); });
  CDumpApp app;
  app.SetServices(&services);
  app.SetPlainImages(PlainImages(options));
  AfxWinMain(app, backend, CString::FromUtf8(options.title));
  if (!backend.Why().empty()) {
    err << NoWindowAdvice(backend.Why());
    return kExitUsage;
  }
  return kExitDone;
}

namespace {

// The restore window on Win32 that also prints, with --trace, what it shows in the form of the wx restore
// window's trace: every control's screen rectangle once it is up, every text a control is given, the
// boxes (a question's two buttons with it, then its answer), the close. Boxes and the close are traced as
// the dump window traces them.
class TracedRestoreWin32Backend : public TracedWin32Backend {
 public:
  explicit TracedRestoreWin32Backend(std::ostream* out) : TracedWin32Backend(out) {}

  void SetText(int id, const CString& text) override {
    Win32Backend::SetText(id, text);
    if (m_out) *m_out << "{\"text\":{\"id\":" << id << ",\"text\":" << JsonString(text) << "}}\n" << std::flush;
  }
  int AskBox(const CString& text, const CString& caption, const CString& yes, const CString& no) override {
    if (m_out) {
      *m_out << "{\"box\":{\"text\":" << JsonString(text) << ",\"caption\":" << JsonString(caption)
             << ",\"yes\":" << JsonString(yes) << ",\"no\":" << JsonString(no) << "}}\n"
             << std::flush;
    }
    const int answer = Win32Backend::AskBox(text, caption, yes, no);
    if (m_out) *m_out << "{\"answer\":" << answer << "}\n" << std::flush;
    return answer;
  }
  void OnShown() override {
    if (!m_out) return;
    std::map<int, PixelRect> rects;
    int r[4];
    if (ScreenRect(0, r)) rects[0] = {r[0], r[1], r[2], r[3]};
    for (const ControlTemplate& c : RestoreDialogTemplate().controls)
      if (ScreenRect(c.id, r)) rects[c.id] = {r[0], r[1], r[2], r[3]};
    PixelRect client{};
    if (ClientRect(r)) client = {r[0], r[1], r[2], r[3]};
    *m_out << ShownTraceLine(rects, client) << "\n" << std::flush;
  }
};

}  // namespace

// The restore window over this machine's physical drives (or, with --demo, simulated cards only).
// Ctrl-C, Ctrl-Break and the console's close stop a write after its current block; the window then
// closes and what each card holds is said on stderr.
int RunRestoreWindow(const CliOptions& options, std::ostream& out, std::ostream& err) {
  TracedRestoreWin32Backend backend(options.trace ? &out : nullptr);
  const std::unique_ptr<RestoreService> service = MakeRestoreWindowService(options);
  CRestoreApp app;
  PrepareRestoreApp(app, *service, options);
  AfxWinMain(app, backend, CString::FromUtf8(options.title));
  if (!backend.Why().empty()) {
    err << NoRestoreWindowAdvice(backend.Why());
    return kExitUsage;
  }
  return RestoreWindowExit(app, err);
}
