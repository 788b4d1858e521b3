// CRestoreDlg: the restore dialog: the image, the cards to write, the confirmation, the progress per card
// and the verdicts, over a RestoreService.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "res/restore_resource.h"
#include "restore_window/restore_service.h"
#include "toolkit/afx.h"

class CRestoreDlg : public CDialog {
 public:
  explicit CRestoreDlg(RestoreService& service);
  // An image to open as soon as the dialog is up (the command line named it).
  void SetInitialImage(const std::string& path) { m_initialImage = path; }
  void SetVerify(bool verify) { m_verify = verify; }
  // A flag that Ctrl-C or SIGTERM (or a console's close) sets to its signal's number: read on the timer, it
  // stops a write after the current block without asking and then closes the dialog without an end box.
  void SetStopRequest(const std::atomic<int>* stop) { m_stopRequest = stop; }
  // 0: nothing written, or every card restored; 1: a card failed or the user stopped the restore.
  int ExitCode() const { return m_exitCode; }
  // The signal that closed the dialog (0: none).
  int StoppedBySignal() const { return m_signal; }
  // What the end box said, or would have said after a signal: each card's verdict.
  const std::string& EndReport() const { return m_endReport; }

  // How often the card list is read again while idle, and the progress while writing.
  static constexpr UINT kListPollMs = 1000;
  static constexpr UINT kProgressPollMs = 200;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnTimer() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnChoose();
  void OnShowAll();
  void OnCardTicked();
  void OnWrite();
  void OnVerify() {}
  void OnPrevious();
  void OnNext();

  bool OpenImage(const std::string& path);
  // Reads the card list again and shows it; a card keeps its tick while it is listed and may be chosen.
  void RefreshCards();
  // Shows the page of the list that starts at m_first: a row per card, its tick, its last verdict.
  void ShowRows();
  void UpdateWriteButton();
  void SetWriting(bool writing);
  void ShowProgress(const RestoreStatus& status);
  void Finish(const RestoreStatus& status);
  // A signal asked to stop: the write ends after its current block, the dialog when nothing runs.
  void StopForSignal(int signal);

  RestoreService& m_service;
  std::string m_initialImage;
  bool m_verify = true;  // "Verify after writing" at the start
  bool m_haveImage = false;
  std::vector<RestoreCard> m_cards;       // as listed last
  std::size_t m_first = 0;                // the first card on the rows (the list's page)
  std::vector<std::string> m_ticked;      // the devices the user ticked
  std::vector<RestoreCard> m_writing;     // the cards being written, a row each, in the order given to the service
  std::map<std::string, std::string> m_verdicts;  // each device's verdict of the last restore
  bool m_busy = false;                    // a restore runs
  bool m_stopAsked = false;               // the user confirmed a stop: it ends after the current block
  const std::atomic<int>* m_stopRequest = nullptr;
  int m_signal = 0;                       // the signal that asked to stop
  std::string m_endReport;
  int m_exitCode = 0;
};
