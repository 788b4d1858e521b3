// The command line's dialog run: actions become clicks and selections; what changes is printed.
#include "front/headless_run.h"

#include <string>

#include "app/dump_app.h"
#include "front/json_text.h"
#include "front/metered_services.h"
#include "front/panel_lines.h"
#include "front/stop_signals.h"
#include "front/terminal_progress.h"
#include "res/resource.h"
#include "toolkit/headless/headless_backend.h"

namespace {

// Turns the headless dialog's events into terminal output. With trace, every panel text, box,
// state and close is one JSON object per line. Without trace, panels print as blocks that a blank
// line ends, and panels that only grow print just their new lines. m_lastPanel and m_blockOpen
// carry this between events.
class Printer : public HeadlessObserver {
 public:
  // The progress line is never drawn under trace, so the JSON Lines output carries nothing else.
  Printer(HeadlessBackend& backend, MeteredServices& meter, std::ostream& out, bool trace, bool progress,
          const std::atomic<int>* stop, ReadAccountSource readAccount)
      : m_backend(backend),
        m_meter(meter),
        m_out(out),
        m_trace(trace),
        m_progress(progress && !trace, std::move(readAccount)),
        m_stop(stop) {}

  // The dialog appears once initialisation is over: the panel as it stands then is the first one seen.
  void OnInitialized() override {
    // Until this is set, panel texts that arrive during initialisation are not printed one by one;
    // the panel as it stands now is printed once instead.
    m_shown = true;
    if (!m_trace) Print(m_backend.GetText(IDC_STATIC_INFO));
    State();
  }

  void OnText(int id, const CString& text) override {
    // Only the info panel's text is reported; other controls' text changes are ignored.
    if (id != IDC_STATIC_INFO) return;
    if (m_trace) {
      m_out << "{\"panel\":" << JsonString(text) << "}\n";
      m_out.flush();
    } else if (m_shown && text != m_lastPanel) {
      CString added;
      // When the new text extends the last one printed, only the extra lines go out, without a new
      // block; otherwise the whole panel is printed as a fresh block.
      if (AppendedLines(m_lastPanel, text, added)) {
        // Lines added to the panel continue the panel printed last, as they do in the window.
        m_progress.Finish();
        m_out << added.ToUtf8() << "\n";
        m_out.flush();
        m_lastPanel = text;
      } else {
        Print(text);
      }
    }
  }

  // A whole panel, after a blank line that ends the previous one.
  void Print(const CString& panel) {
    m_progress.Finish();
    // Closes the previous block first, so consecutive panels are separated by exactly one blank
    // line.
    EndBlock();
    m_out << panel.ToUtf8() << "\n";
    m_out.flush();
    m_lastPanel = panel;
    m_blockOpen = true;
  }

  void EndBlock() {
    if (m_blockOpen) m_out << "\n";
    m_blockOpen = false;
  }

  void OnBox(const RecordedBox& box) override {
    m_progress.Finish();
    // A box reading "Done" marks a finished dump; RunHeadless reads this through Done() to choose
    // its exit code.
    if (box.text == CString(u"Done")) m_done = true;
    EndBlock();
    // A copy stopped on request: said first, before the boxes that report the stopped copy.
    if (!m_trace && !m_toldStop && m_stop && m_stop->load() != 0) {
      m_out << StoppedText(m_stop->load()) << "\n\n";
      m_toldStop = true;
    }
    if (m_trace) {
      m_out << "{\"box\":{\"text\":" << JsonString(box.text) << ",\"caption\":" << JsonString(box.caption)
            << ",\"flags\":" << box.flags << "}}\n";
    } else {
      m_out << "[" << box.caption.ToUtf8() << "]\n" << box.text.ToUtf8() << "\n\n";
    }
    m_out.flush();
  }

  void OnProgress(int, int min, int max, int pos) override {
    // The bar's range and position are combined with the byte count and last write the meter saw.
    m_progress.Update(min, max, pos, m_meter.BytesWritten(), m_meter.LastWrite());
  }

  void OnClosed(int) override {
    m_progress.Finish();
    EndBlock();
    if (m_trace) m_out << "{\"closed\":true}\n";
    m_out.flush();
  }

  // The control states, after initialisation and after each action (trace only).
  void State() {
    // Every control id below is dereferenced without a check, so each must exist while the dialog
    // is open.
    if (!m_trace || !m_backend.IsOpen()) return;
    auto c = [&](int id) { return *m_backend.Control(id); };
    const HeadlessControl progress = c(IDC_PROGRESS);
    m_out << "{\"state\":{\"panel\":" << JsonString(c(IDC_STATIC_INFO).text)
          << ",\"radios\":{\"full\":" << c(IDC_RADIO_FULL).check << ",\"partition\":" << c(IDC_RADIO_PART).check
          << ",\"hidden\":" << c(IDC_RADIO_HIDDEN).check << "}"
          << ",\"save\":{\"visible\":" << JsonBool(c(IDC_BUTTON_SAVE).visible)
          << ",\"enabled\":" << JsonBool(c(IDC_BUTTON_SAVE).enabled) << "}"
          << ",\"stores\":" << List(c(IDC_COMBO_STORE)) << ",\"partitions\":" << List(c(IDC_COMBO_PART))
          << ",\"partitionLabel\":{\"visible\":" << JsonBool(c(IDC_LABEL_PART).visible) << "}"
          << ",\"progress\":{\"visible\":" << JsonBool(progress.visible) << ",\"min\":" << progress.rangeMin
          << ",\"max\":" << progress.rangeMax << ",\"pos\":" << progress.pos << "}}}\n";
    m_out.flush();
  }

  bool Done() const { return m_done; }

 private:
  // One list control as {"visible","entries","selection"}; selection is printed as the backend
  // holds it, −1 included.
  static std::string List(const HeadlessControl& list) {
    return std::string("{\"visible\":") + JsonBool(list.visible) + ",\"entries\":" + JsonStrings(list.entries) +
           ",\"selection\":" + std::to_string(list.selection) + "}";
  }

  HeadlessBackend& m_backend;
  MeteredServices& m_meter;
  std::ostream& m_out;
  bool m_trace;
  TerminalProgress m_progress;
  CString m_lastPanel;
  bool m_shown = false;
  bool m_blockOpen = false;  // a panel printed without its closing blank line yet
  bool m_done = false;
  // May be null: then no stop line is ever printed.
  const std::atomic<int>* m_stop;
  bool m_toldStop = false;
};

// The dump command as the actions a user takes.
std::vector<std::string> DumpActions(const CliOptions& o) {
  // The store is chosen first, then the mode, then save. A partition wins over --hidden, and full
  // is the default: `--store DSK1: --partition P` gives store=DSK1:, partition, part=P, save.
  std::vector<std::string> actions = {"store=" + o.store};
  if (!o.partition.empty()) {
    actions.push_back("partition");
    actions.push_back("part=" + o.partition);
  } else if (o.hidden) {
    actions.push_back("hidden");
  } else {
    actions.push_back("full");
  }
  actions.push_back("save");
  return actions;
}

// Performs one action; false with what to tell the user when the dialog does not let the user do it.
bool Perform(HeadlessUser& user, const HeadlessBackend& backend, const std::string& action, std::string& message) {
  // The text after a known prefix, such as "DSK1:" from "store=DSK1:".
  auto after = [&](const std::string& prefix) { return action.substr(prefix.size()); };
  bool ok = false;
  if (action == "full") ok = user.Click(IDC_RADIO_FULL);
  else if (action == "partition") ok = user.Click(IDC_RADIO_PART);
  else if (action == "hidden") ok = user.Click(IDC_RADIO_HIDDEN);
  else if (action == "save") ok = user.Click(IDC_BUTTON_SAVE);
  else if (action.rfind("store=", 0) == 0) ok = user.SelectText(IDC_COMBO_STORE, CString::FromUtf8(after("store=")));
  else if (action.rfind("part=", 0) == 0) ok = user.SelectText(IDC_COMBO_PART, CString::FromUtf8(after("part=")));
  else if (action.rfind("store-index=", 0) == 0) ok = user.Select(IDC_COMBO_STORE, std::stoi(after("store-index=")));
  else if (action.rfind("part-index=", 0) == 0) ok = user.Select(IDC_COMBO_PART, std::stoi(after("part-index=")));
  // An action matching none of the forms leaves ok false and is reported as a refusal.
  if (ok) return true;
  message = "cannot do '" + action + "': " + user.Refusal();
  // A name the list does not hold: say which names it does hold.
  const HeadlessControl* stores = backend.Control(IDC_COMBO_STORE);
  const HeadlessControl* parts = backend.Control(IDC_COMBO_PART);
  auto usable = [](const HeadlessControl* c) { return c && c->visible && c->enabled; };
  // For a name given to a list the user can use, the list's names replace the refusal. A
  // partition's message names the store only when the store selection is in range.
  if (action.rfind("store=", 0) == 0 && usable(stores)) {
    message = NoSuchName("store", after("store="), stores->entries, "");
  } else if (action.rfind("part=", 0) == 0 && usable(parts) && stores) {
    const bool selected = stores->selection >= 0 && static_cast<size_t>(stores->selection) < stores->entries.size();
    message = NoSuchName("partition", after("part="), parts->entries,
                         selected ? stores->entries[static_cast<size_t>(stores->selection)].ToUtf8() : "");
  }
  return false;
}

}  // namespace

std::string NoSuchName(const std::string& kind, const std::string& name, const std::vector<CString>& names,
                       const std::string& store) {
  std::string text = "no " + kind + " \"" + name + "\"" + (store.empty() ? "" : " on " + store) + "; ";
  // With no names: `no store "X"; there are none`, or `no partition "P" on DSK1:; DSK1: has none`.
  if (names.empty()) return text + (store.empty() ? "there are none" : store + " has none");
  text += kind + "s: ";
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i].ToUtf8();
  return text;
}

int RunHeadless(const CliOptions& options, StorageServices& services, std::ostream& out, std::ostream& err,
                bool progress, const std::atomic<int>* stop, ReadAccountSource readAccount) {
  // The dialog gets the metered services, so the progress line can read the bytes written.
  MeteredServices meter(services);
  HeadlessBackend backend;
  Printer printer(backend, meter, out, options.trace, progress, stop, std::move(readAccount));
  // Set before the dialog runs, so that initialisation is already observed.
  backend.SetObserver(&printer);

  // List and Act use the given actions as they are; Dump is first turned into the clicks a user
  // would make.
  const std::vector<std::string> actions =
      options.command == CommandKind::Dump ? DumpActions(options) : options.actions;
  bool refused = false;
  bool saved = false;
  backend.SetScript([&](HeadlessUser& user) {
    for (const std::string& action : actions) {
      std::string why;
      // The first refused action ends the script, and the actions after it are not tried.
      if (!Perform(user, backend, action, why)) {
        err << "vorsk: " << why << "\n";
        refused = true;
        return;
      }
      // Remembers that a save was attempted, so a missing "Done" box can count as failure.
      saved = saved || action == "save";
      printer.State();
    }
  });

  CDumpApp app;
  app.SetServices(&meter);
  app.SetPlainImages(PlainImages(options));
  // Runs the dialog until it closes; the script above is run inside this call.
  AfxWinMain(app, backend, CString::FromUtf8(options.title));

  // A refusal takes precedence. A save with no "Done" box means the dump failed. Anything else,
  // including a list with no save, ends as done.
  if (refused) return kExitUsage;
  if (saved && !printer.Done()) return kExitFailed;
  return kExitDone;
}
