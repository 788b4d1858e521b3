// The Win32 calls behind win32_window.h: the dialog from the executable's resources, its window
// procedure, the message loop, and the controls' messages.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <vector>

#include "toolkit/win32/win32_window.h"

namespace w32 {
namespace {

// Turns the integer Window back into an HWND; CreateFromResource does the reverse cast when it
// returns the dialog.
HWND H(Window w) { return reinterpret_cast<HWND>(w); }
// Id 0 names the dialog itself, so every control call below also works on the dialog; any other id
// is looked up among the dialog's children and gives null when the template has no such control.
HWND Item(Window dialog, int id) { return id == 0 ? H(dialog) : ::GetDlgItem(H(dialog), id); }
// Reinterprets the UTF-16 buffer as wchar_t, which is 16 bits wide on Windows; the pointer stays
// valid only while `s` is unchanged.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// A missing control answers 0 without any message being sent, so getters on absent ids read as 0.
LRESULT Send(Window dialog, int id, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
  HWND item = Item(dialog, id);
  return item ? ::SendMessageW(item, message, wp, lp) : 0;
}

// The Events pointer given to CreateDialogIndirectParamW arrives as WM_INITDIALOG's lParam and is
// stored in DWLP_USER; each later message reads it back from there.
INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(window, DWLP_USER, lp);
    return FALSE;  // the program sets the focus where it wants
  }
  // Messages sent before WM_INITDIALOG find no pointer stored yet and get the dialog manager's
  // default handling.
  auto* events = reinterpret_cast<Events*>(::GetWindowLongPtrW(window, DWLP_USER));
  if (!events) return FALSE;
  // Returning TRUE marks the message as handled, so the dialog manager adds no default action.
  // LOWORD is the control id and HIWORD the notification code.
  if (message == WM_COMMAND) {
    events->Command(LOWORD(wp), HIWORD(wp));
    return TRUE;
  }
  if (message == WM_CLOSE) {
    events->Close();
    return TRUE;
  }
  if (message == WM_TIMER) {
    events->Timer();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

Window CreateFromResource(int templateId, Events& events, std::string& why) {
  // The classes are registered before the template is parsed, since control classes named by the
  // template must exist when the dialog manager creates them.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  HINSTANCE self = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));  // RT_DIALOG
  // Each step runs only if the one before succeeded, so any failure ends up as null data and the
  // single error below.
  HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  const DWORD size = found ? ::SizeofResource(self, found) : 0;
  if (!data || size < 26) {
    why = "the dialog template is missing from the program's resources";
    return 0;
  }
  // A copy without WS_VISIBLE: the dialog shows once its initialisation is done, as a modal one does.
  std::vector<BYTE> copy(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  // The copy is patched because resource memory is read-only; memcpy is used because the byte
  // offset need not be aligned for a DWORD.
  DWORD style = 0;
  std::memcpy(&style, copy.data() + 12, sizeof(style));  // DLGTEMPLATEEX: version, signature, help ID, ex style, style
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  std::memcpy(copy.data() + 12, &style, sizeof(style));
  // The template copy is needed only during this call. `events` is kept as a pointer in the
  // window, so it must outlive the dialog.
  HWND dialog = ::CreateDialogIndirectParamW(self, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr,
                                             DialogProc, reinterpret_cast<LPARAM>(&events));
  if (!dialog) {
    // GetLastError is read right after the failing call, before the string work runs.
    why = "the window system cannot create the dialog (error " + std::to_string(::GetLastError()) + ")";
    return 0;
  }
  return reinterpret_cast<Window>(dialog);
}

void Destroy(Window dialog) { ::DestroyWindow(H(dialog)); }

// `*ended` is tested before each GetMessageW, so a flag set inside a handler takes effect once
// that message returns. GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
// While the queue is empty it blocks, which is why Wake exists.
void RunLoop(Window dialog, const bool* ended) {
  MSG msg;
  while (!*ended && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // IsDialogMessageW handles Tab, Enter and Escape and dispatches the message itself; only the
    // messages it declines are translated and dispatched here.
    if (!::IsDialogMessageW(H(dialog), &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

// DialogProc ignores WM_NULL; posting it only makes a blocked GetMessageW return, so the loop
// tests its flag again.
void Wake(Window dialog) { ::PostMessageW(H(dialog), WM_NULL, 0, 0); }
void PostClose(Window dialog) { ::PostMessageW(H(dialog), WM_CLOSE, 0, 0); }

void PumpWhileBusy(Window dialog) {
  MSG msg;
  // Sent messages and the window system's own events are handled inside PeekMessage.
  ::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE);
  // The window manager's close (WM_DELETE_WINDOW under X) and the taskbar's arrive posted as
  // SC_CLOSE: it goes to the dialog now, so that a copy can stop early. Other input stays queued.
  if (::PeekMessageW(&msg, H(dialog), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE) &&
      (msg.wParam & 0xFFF0) == SC_CLOSE && ::PeekMessageW(&msg, H(dialog), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
    ::DispatchMessageW(&msg);
  }
}

// Only BST_CHECKED counts: an indeterminate box and a missing control both read as 0.
int GetCheck(Window dialog, int id) { return Send(dialog, id, BM_GETCHECK) == BST_CHECKED ? 1 : 0; }
void SetCheck(Window dialog, int id, int check) {
  Send(dialog, id, BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED);
}
// Reads the control's own style bit, not IsWindowVisible, so a control inside a hidden dialog
// still counts as shown.
bool IsShown(Window dialog, int id) {
  HWND item = Item(dialog, id);
  return item && (::GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE);
}
// A control that is hidden or disabled under the keyboard's focus hands the focus on to the next tab stop,
// as the dialog manager does for a user's Tab: a disabled control would keep it, and the keys (Escape
// among them) would reach nothing.
static void FocusAwayFrom(HWND dialog, HWND item) {
  // WM_NEXTDLGCTL with wParam 0 and lParam FALSE moves the focus to the next control in tab order.
  if (::GetFocus() == item) ::SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
}
void Show(Window dialog, int id, bool show) {
  if (HWND item = Item(dialog, id)) {
    // The focus moves before the control is hidden, while the control still holds it.
    if (!show) FocusAwayFrom(H(dialog), item);
    ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
  }
}
bool IsEnabled(Window dialog, int id) {
  HWND item = Item(dialog, id);
  return item && ::IsWindowEnabled(item);
}
void Enable(Window dialog, int id, bool enable) {
  if (HWND item = Item(dialog, id)) {
    if (!enable) FocusAwayFrom(H(dialog), item);
    ::EnableWindow(item, enable ? TRUE : FALSE);
  }
}
std::u16string GetText(Window dialog, int id) {
  HWND item = Item(dialog, id);
  if (!item) return {};
  const int length = ::GetWindowTextLengthW(item);
  // One extra element holds the terminator. The length can be larger than the text, so the result
  // is cut at `n`, the count actually copied.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  const int n = ::GetWindowTextW(item, text.data(), length + 1);
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), static_cast<size_t>(n < 0 ? 0 : n));
}
void SetText(Window dialog, int id, const std::u16string& text) {
  if (HWND item = Item(dialog, id)) ::SetWindowTextW(item, W(text));
}
int AddString(Window dialog, int id, const std::u16string& text) {
  // Checked first because Send's 0 for a missing control would look like index 0.
  if (!HasControl(dialog, id)) return CB_ERR;
  return static_cast<int>(Send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(text))));
}
void ResetContent(Window dialog, int id) { Send(dialog, id, CB_RESETCONTENT); }
int GetCount(Window dialog, int id) {
  const LRESULT n = Send(dialog, id, CB_GETCOUNT);
  // CB_ERR is negative and reads as an empty list.
  return n < 0 ? 0 : static_cast<int>(n);
}
std::u16string GetEntry(Window dialog, int id, int index) {
  const LRESULT length = Send(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  // A bad index gives CB_ERR, so both it and an empty entry return an empty string.
  if (length <= 0) return {};
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT n = Send(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return n <= 0 ? std::u16string()
                : std::u16string(reinterpret_cast<const char16_t*>(text.data()), static_cast<size_t>(n));
}
int GetCurSel(Window dialog, int id) {
  // Without this check a missing control would read as entry 0 selected.
  if (!HasControl(dialog, id)) return CB_ERR;
  return static_cast<int>(Send(dialog, id, CB_GETCURSEL));
}
void SetRange32(Window dialog, int id, int lower, int upper) {
  // PBM_SETRANGE32 carries the full 32-bit bounds in wParam and lParam.
  Send(dialog, id, PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}
void SetPos(Window dialog, int id, int pos) { Send(dialog, id, PBM_SETPOS, static_cast<WPARAM>(pos)); }
bool HasControl(Window dialog, int id) { return Item(dialog, id) != nullptr; }
bool ScreenRect(Window dialog, int id, int& x, int& y, int& width, int& height) {
  RECT r{};
  HWND item = Item(dialog, id);
  if (!item || !::GetWindowRect(item, &r)) return false;
  x = r.left;
  y = r.top;
  // Example: left 100 and right 340 give width 240. On false the outputs are left untouched.
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}
bool ClientScreenRect(Window dialog, int& x, int& y, int& width, int& height) {
  RECT r{};
  POINT origin{0, 0};
  // Mapping the client origin (0, 0) to the screen gives the top-left corner of the client area.
  if (!dialog || !::GetClientRect(H(dialog), &r) || !::ClientToScreen(H(dialog), &origin)) return false;
  x = origin.x;
  y = origin.y;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

void Invalidate(Window dialog, bool erase) {
  ::RedrawWindow(H(dialog), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | (erase ? RDW_ERASE : 0));
}
// RDW_UPDATENOW paints immediately instead of waiting for the loop's WM_PAINT, and GdiFlush sends
// batched drawing calls out.
void Update(Window dialog) {
  ::RedrawWindow(H(dialog), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  ::GdiFlush();
}
void SetIcon(Window dialog, int iconResource, bool big) {
  const int size = ::GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
  // LR_SHARED lets the system own the icon, so it is never destroyed here.
  HANDLE icon = ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconResource), IMAGE_ICON, size, size,
                             LR_DEFAULTCOLOR | LR_SHARED);
  if (icon) ::SendMessageW(H(dialog), WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}
void Center(Window dialog) {
  RECT area{}, box{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  ::GetWindowRect(H(dialog), &box);
  // Example: a work area 1920 wide from x 0 and a dialog 400 wide give x = (1920 - 400) / 2 = 760.
  const int width = box.right - box.left, height = box.bottom - box.top;
  ::SetWindowPos(H(dialog), nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
int ShowBox(Window owner, const std::u16string& text, const std::u16string& caption, unsigned flags) {
  // An empty caption passes null, which gives the system's default title.
  return ::MessageBoxW(H(owner), W(text), caption.empty() ? nullptr : W(caption), flags);
}

int AskBox(Window owner, const std::u16string& text, const std::u16string& caption, const std::u16string& yes,
           const std::u16string& no) {
  // The button ids are IDOK and IDCANCEL, so the pressed id maps straight onto the answer.
  const TASKDIALOG_BUTTON buttons[] = {{IDOK, W(yes)}, {IDCANCEL, W(no)}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = H(owner);
  // TDF_ALLOW_DIALOG_CANCELLATION lets Escape and the close button answer IDCANCEL.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = caption.empty() ? nullptr : W(caption);
  config.pszContent = W(text);
  config.pszMainIcon = TD_WARNING_ICON;
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = IDCANCEL;
  int pressed = IDCANCEL;
  // If the box cannot be shown, the answer is the default `no`.
  if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return IDCANCEL;
  return pressed == IDOK ? IDOK : IDCANCEL;
}

std::u16string ChooseFile(Window owner, const std::u16string& caption) {
  std::vector<wchar_t> path(32768, L'\0');
  OPENFILENAMEW open{};
  open.lStructSize = sizeof(open);
  open.hwndOwner = H(owner);
  open.lpstrFile = path.data();
  open.nMaxFile = static_cast<DWORD>(path.size());
  open.lpstrTitle = caption.empty() ? nullptr : W(caption);
  open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
  if (!::GetOpenFileNameW(&open)) return {};
  // The string ends at the first null in the buffer that GetOpenFileNameW filled.
  return std::u16string(reinterpret_cast<const char16_t*>(path.data()));
}

void SetTimer(Window dialog, unsigned ms) {
  // A fixed id means a second call resets the period of the same timer instead of adding another.
  constexpr UINT_PTR kTimer = 1;
  if (ms == 0) {
    ::KillTimer(H(dialog), kTimer);
  } else {
    ::SetTimer(H(dialog), kTimer, ms, nullptr);
  }
}

}  // namespace w32
