// The restore window on wxWidgets: the restore dialog over this machine's disks, traced on request.
#include <map>
#include <string>

#include "front/headless_run.h"
#include "front/json_text.h"
#include "front/shown_trace.h"
#include "front/restore_window_exit.h"
#include "front/restore_window_service.h"
#include "front/window_run.h"
#include "res/resource.h"
#include "res/restore_resource.h"
#include "restore_window/restore_app.h"
#include "toolkit/wx/wx_backend.h"
#include "toolkit/wx/wx_toolkit.h"

namespace {

// JSON Lines of what the restore window shows: the controls' screen rectangles once it is up, every text
// a control is given, the boxes, the controls' places in the client area and the close.
class RestoreWindowTrace : public WxObserver {
 public:
  RestoreWindowTrace(std::ostream& out, const WxBackend& backend) : m_out(out), m_backend(backend) {}

  void OnShown(const std::map<int, PixelRect>& rects, const PixelRect& client) override {
    m_out << ShownTraceLine(rects, client) << "\n";
    m_out.flush();
  }
  void OnText(int id, const CString& text) override {
    m_out << "{\"text\":{\"id\":" << id << ",\"text\":" << JsonString(text) << "}}\n";
    m_out.flush();
  }
  void OnBox(const CString& text, const CString& caption, unsigned flags) override {
    m_out << "{\"box\":{\"text\":" << JsonString(text) << ",\"caption\":" << JsonString(caption)
          << ",\"flags\":" << flags << "}}\n";
    m_out.flush();
  }
  // The controls' places in the client area as the window ends, long after the toolkit has laid them out:
  // {"placed":{"ID":[x, y, width, height], ...}} with ID 0 the client area.
  void OnClosed(int) override {
    m_out << "{\"placed\":{";
    bool first = true;
    for (const ControlTemplate& c : RestoreDialogTemplate().controls) {
      PixelRect r{};
      if (!m_backend.ClientRect(c.id, r)) continue;
      m_out << (first ? "" : ",") << "\"" << c.id << "\":[" << r.x << "," << r.y << "," << r.width << "," << r.height << "]";
      first = false;
    }
    PixelRect client{};
    m_backend.ClientRect(0, client);
    m_out << ",\"0\":[0,0," << client.width << "," << client.height << "]}}\n";
    m_out << "{\"closed\":true}\n";
    m_out.flush();
  }

 private:
  std::ostream& m_out;
  const WxBackend& m_backend;
};

}  // namespace

int RunRestoreWindow(const CliOptions& options, std::ostream& out, std::ostream& err) {
  WxToolkit toolkit;
  std::string why;
  if (!toolkit.Start(why)) {
    err << NoRestoreWindowAdvice(why);
    return kExitUsage;
  }
  WxBackend backend;
  backend.RegisterIcon(IDR_MAINFRAME, MainIconData(), MainIconSize());
  RestoreWindowTrace trace(out, backend);
  if (options.trace) backend.SetObserver(&trace);
  const std::unique_ptr<RestoreService> service = MakeRestoreWindowService(options);
  CRestoreApp app;
  PrepareRestoreApp(app, *service, options);
  AfxWinMain(app, backend, CString::FromUtf8(options.title));
  // After a signal, what each card holds is said here.
  return RestoreWindowExit(app, err);
}
