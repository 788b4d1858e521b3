// The user32 and common-controls calls of the Win32 backend, in standard C++ types: the one door to
// <windows.h> for the window, so that the toolkit seam's own names (WM_CLOSE, WS_VISIBLE) never meet the
// system's macros. Windows are named by their handle as an integer; controls by the dialog and an ID.
#pragma once

#include <cstdint>
#include <string>

namespace w32 {

using Window = std::intptr_t;

// What the dialog's window procedure passes on.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Command(int id, int code) = 0;  // WM_COMMAND from control `id` (or IDOK / IDCANCEL)
  virtual void Close() = 0;                    // WM_CLOSE: the caption's close button, or a posted close
  virtual void Timer() {}                      // WM_TIMER of the dialog's timer
};

// Creates the dialog from resource `templateId` of the executable, hidden until Show(dialog, 0, true)
// (the template's own WS_VISIBLE is kept for later); 0 with `why` when it cannot be created.
Window CreateFromResource(int templateId, Events& events, std::string& why);
void Destroy(Window dialog);
// Runs the message loop until `*ended` is set (checked after each message) or the queue is closed.
void RunLoop(Window dialog, const bool* ended);
// Wakes the loop, so that it looks at its end flag.
void Wake(Window dialog);
void PostClose(Window dialog);
// Lets the window system's own events (expose, repaint) through, without delivering the user's input;
// a close request of the window manager or the taskbar (WM_SYSCOMMAND SC_CLOSE) reaches the dialog now.
void PumpWhileBusy(Window dialog);

// Controls: `id` 0 is the dialog itself.
int GetCheck(Window dialog, int id);
void SetCheck(Window dialog, int id, int check);
bool IsShown(Window dialog, int id);  // the control's own visible style, whether the dialog shows or not
void Show(Window dialog, int id, bool show);
bool IsEnabled(Window dialog, int id);
void Enable(Window dialog, int id, bool enable);
std::u16string GetText(Window dialog, int id);
void SetText(Window dialog, int id, const std::u16string& text);
int AddString(Window dialog, int id, const std::u16string& text);
void ResetContent(Window dialog, int id);
int GetCount(Window dialog, int id);
std::u16string GetEntry(Window dialog, int id, int index);
int GetCurSel(Window dialog, int id);
void SetRange32(Window dialog, int id, int lower, int upper);
void SetPos(Window dialog, int id, int pos);
// Whether the control exists in the dialog.
bool HasControl(Window dialog, int id);
// The control's (or, for 0, the dialog's) rectangle on the screen; false when there is none.
bool ScreenRect(Window dialog, int id, int& x, int& y, int& width, int& height);
// The dialog's client area on the screen, without the caption and frame; false when there is none.
bool ClientScreenRect(Window dialog, int& x, int& y, int& width, int& height);

void Invalidate(Window dialog, bool erase);
// Repaints every invalid part of the dialog and its controls at once.
void Update(Window dialog);
void SetIcon(Window dialog, int iconResource, bool big);
void Center(Window dialog);
int ShowBox(Window owner, const std::u16string& text, const std::u16string& caption, unsigned flags);
// A question with the buttons `yes` (answers 1) and `no` (answers 2, the default and Escape's).
int AskBox(Window owner, const std::u16string& text, const std::u16string& caption, const std::u16string& yes,
           const std::u16string& no);
// The system's Open dialog; empty when cancelled.
std::u16string ChooseFile(Window owner, const std::u16string& caption);
// The dialog's one timer: WM_TIMER every `ms` milliseconds; 0 stops it.
void SetTimer(Window dialog, unsigned ms);

}  // namespace w32
