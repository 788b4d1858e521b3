// The restore window on wxWidgets: the restore dialog over this machine's disks, traced on request.
#include <map>
#include <string>

#include "front/headless_run.h"
#include "front/json_text.h"
#include "front/restore_service_host.h"
#include "front/window_run.h"
#include "res/resource.h"
#include "restore_window/restore_app.h"
#include "toolkit/wx/wx_backend.h"
#include "toolkit/wx/wx_toolkit.h"

namespace {

// JSON Lines of what the restore window shows: the controls' screen rectangles once it is up, every text
// a control is given, the boxes, the close.
class RestoreWindowTrace : public WxObserver {
 public:
  explicit RestoreWindowTrace(std::ostream& out) : m_out(out) {}

  void OnShown(const std::map<int, PixelRect>& rects, const PixelRect& client) override {
    auto json = [](const PixelRect& r) {
      return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
             std::to_string(r.height) + "]";
    };
    m_out << "{\"shown\":{";
    bool first = true;
    for (const auto& [id, r] : rects) {
      m_out << (first ? "" : ",") << "\"" << id << "\":" << json(r);
      first = false;
    }
    m_out << "},\"client\":" << json(client) << "}\n";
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
  void OnClosed(int) override {
    m_out << "{\"closed\":true}\n";
    m_out.flush();
  }

 private:
  std::ostream& m_out;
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
  RestoreWindowTrace trace(out);
  if (options.trace) backend.SetObserver(&trace);
  HostRestoreService service(options.noUdisks);
  CRestoreApp app;
  app.SetService(&service);
  app.SetInitialImage(options.image);
  app.SetVerify(options.restoreVerify);
  AfxWinMain(app, backend, CString::FromUtf8(options.title));
  return app.ExitCode();
}
