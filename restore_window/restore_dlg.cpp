// The restore dialog's handlers: choosing the image and the cards, the confirmation, the run and its end.
#include "restore_window/restore_dlg.h"

#include <algorithm>

#include "res/resource.h"
#include "restore_window/restore_texts.h"

namespace {

CString Text(const std::string& utf8) { return CString::FromUtf8(utf8); }

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

BEGIN_MESSAGE_MAP(CRestoreDlg)
ON_BN_CLICKED(IDC_RS_CHOOSE, OnChoose)
ON_BN_CLICKED(IDC_RS_SHOW_ALL, OnShowAll)
ON_BN_CLICKED(IDC_RS_CARD0 + 0, OnCardTicked)
ON_BN_CLICKED(IDC_RS_CARD0 + 1, OnCardTicked)
ON_BN_CLICKED(IDC_RS_CARD0 + 2, OnCardTicked)
ON_BN_CLICKED(IDC_RS_CARD0 + 3, OnCardTicked)
ON_BN_CLICKED(IDC_RS_CARD0 + 4, OnCardTicked)
ON_BN_CLICKED(IDC_RS_CARD0 + 5, OnCardTicked)
ON_BN_CLICKED(IDC_RS_VERIFY, OnVerify)
ON_BN_CLICKED(IDC_RS_WRITE, OnWrite)
ON_BN_CLICKED(IDC_RS_PREVIOUS, OnPrevious)
ON_BN_CLICKED(IDC_RS_NEXT, OnNext)
END_MESSAGE_MAP()

static_assert(kRestoreRows == 6, "the message map has a row per card");

CRestoreDlg::CRestoreDlg(RestoreService& service) : CDialog(RestoreDialogTemplate()), m_service(service) {}

BOOL CRestoreDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(IDR_MAINFRAME, TRUE);
  SetIcon(IDR_MAINFRAME, FALSE);
  m_backend->SetCheck(IDC_RS_VERIFY, m_verify ? BST_CHECKED : BST_UNCHECKED);
  if (!m_initialImage.empty()) OpenImage(m_initialImage);
  RefreshCards();
  SetTimer(kListPollMs);
  return TRUE;
}

bool CRestoreDlg::OpenImage(const std::string& path) {
  RestoreImageFacts facts;
  std::string why;
  if (!m_service.OpenImage(path, facts, why)) {
    MessageBox(Text("Cannot use " + path + ": " + why), nullptr, MB_OK | MB_SETFOREGROUND);
    return false;
  }
  m_haveImage = true;
  m_backend->SetText(IDC_RS_IMAGE_PATH, Text(facts.path));
  m_backend->SetText(IDC_RS_IMAGE_FACTS, Text(ImageFactsText(facts)));
  return true;
}

void CRestoreDlg::OnChoose() {
  const CString chosen = ChooseFile(u"Choose the image to write");
  if (chosen.IsEmpty()) return;
  // What may be chosen depends on the image's size and files.
  if (OpenImage(chosen.ToUtf8())) RefreshCards();
}

void CRestoreDlg::OnShowAll() { RefreshCards(); }

void CRestoreDlg::RefreshCards() {
  m_cards = m_service.ListCards(m_backend->GetCheck(IDC_RS_SHOW_ALL) == BST_CHECKED);
  // A tick stays with its device while the device is listed and may be chosen.
  std::vector<std::string> stillTicked;
  for (const RestoreCard& card : m_cards)
    if (card.refusal == CardRefusal::None && Contains(m_ticked, card.device)) stillTicked.push_back(card.device);
  m_ticked = stillTicked;
  if (m_first >= m_cards.size()) m_first = m_cards.empty() ? 0 : (m_cards.size() - 1) / kRestoreRows * kRestoreRows;
  ShowRows();
}

void CRestoreDlg::ShowRows() {
  for (int row = 0; row < kRestoreRows; ++row) {
    const int id = IDC_RS_CARD0 + row;
    const std::size_t index = m_first + static_cast<std::size_t>(row);
    m_backend->Show(IDC_RS_BAR0 + row, false);
    if (index >= m_cards.size()) {
      m_backend->SetCheck(id, BST_UNCHECKED);
      m_backend->Show(id, false);
      m_backend->Show(IDC_RS_STATE0 + row, false);
      continue;
    }
    const RestoreCard& card = m_cards[index];
    m_backend->SetText(id, Text(CardRowText(card)));
    m_backend->SetCheck(id, Contains(m_ticked, card.device) ? BST_CHECKED : BST_UNCHECKED);
    m_backend->Enable(id, card.refusal == CardRefusal::None);
    m_backend->Show(id, true);
    // The last restore's verdict stays under its card.
    const auto verdict = m_verdicts.find(card.device);
    const CString state = verdict == m_verdicts.end() ? CString() : Text(verdict->second);
    if (m_backend->GetText(IDC_RS_STATE0 + row) != state) m_backend->SetText(IDC_RS_STATE0 + row, state);
    m_backend->Show(IDC_RS_STATE0 + row, verdict != m_verdicts.end());
  }
  const bool pages = m_cards.size() > static_cast<std::size_t>(kRestoreRows);
  m_backend->Show(IDC_RS_PREVIOUS, pages);
  m_backend->Show(IDC_RS_NEXT, pages);
  // The pages go round: the buttons never turn off under the keyboard's focus.
  m_backend->Enable(IDC_RS_PREVIOUS, pages);
  m_backend->Enable(IDC_RS_NEXT, pages);
  m_backend->Show(IDC_RS_NO_CARDS, m_cards.empty());
  UpdateWriteButton();
}

void CRestoreDlg::OnPrevious() {
  const std::size_t last = m_cards.empty() ? 0 : (m_cards.size() - 1) / kRestoreRows * kRestoreRows;
  m_first = m_first >= static_cast<std::size_t>(kRestoreRows) ? m_first - kRestoreRows : last;
  ShowRows();
}

void CRestoreDlg::OnNext() {
  m_first = m_first + kRestoreRows < m_cards.size() ? m_first + kRestoreRows : 0;
  ShowRows();
}

void CRestoreDlg::OnCardTicked() {
  for (int row = 0; row < kRestoreRows; ++row) {
    const std::size_t index = m_first + static_cast<std::size_t>(row);
    if (index >= m_cards.size()) break;
    const std::string& device = m_cards[index].device;
    m_ticked.erase(std::remove(m_ticked.begin(), m_ticked.end(), device), m_ticked.end());
    if (m_backend->GetCheck(IDC_RS_CARD0 + row) == BST_CHECKED) m_ticked.push_back(device);
  }
  UpdateWriteButton();
}

void CRestoreDlg::UpdateWriteButton() { m_backend->Enable(IDC_RS_WRITE, !m_busy && m_haveImage && !m_ticked.empty()); }

void CRestoreDlg::OnWrite() {
  if (m_busy || !m_haveImage || m_ticked.empty()) return;
  // The list as it is now: a card pulled since the last poll is not written.
  RefreshCards();
  if (m_ticked.empty()) return;
  std::vector<RestoreCard> cards;
  for (const RestoreCard& card : m_cards)
    if (Contains(m_ticked, card.device)) cards.push_back(card);
  if (cards.size() > static_cast<std::size_t>(kRestoreRows)) {
    MessageBox(Text("At most " + std::to_string(kRestoreRows) + " cards are written at once: untick some."), nullptr,
               MB_OK | MB_SETFOREGROUND);
    return;
  }
  std::vector<std::string> devices;
  std::vector<std::string> summaries;
  for (const RestoreCard& card : cards) {
    devices.push_back(card.device);
    summaries.push_back(m_service.CardSummary(card.device));
  }
  if (AskBox(Text(ConfirmationText(summaries)), u"Write", u"Cancel") != IDOK) return;
  // Ctrl-C or SIGTERM while the question was up (the timer waits for the box): nothing is started.
  if (m_stopRequest && m_stopRequest->load() != 0) {
    StopForSignal(m_stopRequest->load());
    return;
  }
  std::string why;
  if (!m_service.Start(devices, m_backend->GetCheck(IDC_RS_VERIFY) == BST_CHECKED, why)) {
    MessageBox(Text("Nothing was written: " + why), nullptr, MB_OK | MB_SETFOREGROUND);
    RefreshCards();
    return;
  }
  m_writing = cards;
  m_verdicts.clear();
  m_stopAsked = false;
  SetWriting(true);
  SetTimer(kProgressPollMs);
}

void CRestoreDlg::SetWriting(bool writing) {
  m_busy = writing;
  for (int id : {IDC_RS_CHOOSE, IDC_RS_SHOW_ALL, IDC_RS_VERIFY}) m_backend->Enable(id, !writing);
  m_backend->SetText(IDCANCEL, writing ? u"Cancel" : u"Close");
  if (!writing) {
    RefreshCards();
    return;
  }
  // While writing, the rows are the cards being written, each with its bar and state line.
  for (int row = 0; row < kRestoreRows; ++row) {
    const bool used = row < static_cast<int>(m_writing.size());
    const int id = IDC_RS_CARD0 + row;
    if (used) {
      m_backend->SetText(id, Text(CardRowText(m_writing[static_cast<std::size_t>(row)])));
      m_backend->SetCheck(id, BST_CHECKED);
      m_backend->SetText(IDC_RS_STATE0 + row, u"checking");
      m_backend->SetRange32(IDC_RS_BAR0 + row, 0, 1000);
      m_backend->SetPos(IDC_RS_BAR0 + row, 0);
    }
    m_backend->Enable(id, false);
    m_backend->Show(id, used);
    m_backend->Show(IDC_RS_BAR0 + row, used);
    m_backend->Show(IDC_RS_STATE0 + row, used);
  }
  for (int id : {IDC_RS_PREVIOUS, IDC_RS_NEXT, IDC_RS_NO_CARDS}) m_backend->Show(id, false);
  UpdateWriteButton();
}

void CRestoreDlg::ShowProgress(const RestoreStatus& status) {
  for (std::size_t i = 0; i < m_writing.size() && i < status.cards.size() && i < static_cast<std::size_t>(kRestoreRows); ++i) {
    const int row = static_cast<int>(i);
    const CardProgress& p = status.cards[i];
    const int pos = p.phase == CardPhase::Done ? 1000
                    : p.total == 0          ? 0
                                            : static_cast<int>(std::min<std::uint64_t>(p.done, p.total) * 1000 / p.total);
    m_backend->SetPos(IDC_RS_BAR0 + row, pos);
    const CString text = Text(CardProgressText(p));
    if (m_backend->GetText(IDC_RS_STATE0 + row) != text) m_backend->SetText(IDC_RS_STATE0 + row, text);
  }
  UpdateWindow();
}

void CRestoreDlg::OnTimer() {
  if (m_signal == 0 && m_stopRequest && m_stopRequest->load() != 0) {
    StopForSignal(m_stopRequest->load());
    return;
  }
  if (!m_busy) {
    RefreshCards();
    return;
  }
  const RestoreStatus status = m_service.Poll();
  if (status.running) {
    ShowProgress(status);
    return;
  }
  Finish(status);
}

void CRestoreDlg::Finish(const RestoreStatus& status) {
  SetTimer(0);
  bool allGood = status.imageProblem.empty();
  std::vector<std::string> devices;
  for (std::size_t i = 0; i < m_writing.size(); ++i) {
    devices.push_back(m_writing[i].device);
    if (i >= status.results.size()) continue;
    const CardResult& r = status.results[i];
    m_verdicts[m_writing[i].device] = VerdictWords(r);
    if (r.outcome != CardOutcome::Verified && r.outcome != CardOutcome::NotVerified) allGood = false;
  }
  if (!allGood) m_exitCode = 1;
  // A card swapped in for the next one to write may take the same name: nothing stays ticked.
  m_ticked.clear();
  // The rows go back to the card list, each card with its verdict under it.
  SetWriting(false);
  m_endReport = EndText(devices, status);
  if (m_signal != 0) {
    // Nobody may be there to read a box: the front end reports the verdicts, and the dialog ends.
    EndDialog(IDCANCEL);
    return;
  }
  MessageBox(Text(m_endReport), nullptr, MB_OK | MB_SETFOREGROUND);
  RefreshCards();
  SetTimer(kListPollMs);
}

void CRestoreDlg::StopForSignal(int signal) {
  m_signal = signal;
  m_exitCode = 1;
  if (!m_busy) {
    SetTimer(0);
    EndDialog(IDCANCEL);
    return;
  }
  // As a confirmed Cancel, without the question: the end comes through the timer as always.
  if (m_stopAsked) return;
  m_stopAsked = true;
  m_service.Stop();
  for (int row = 0; row < static_cast<int>(m_writing.size()) && row < kRestoreRows; ++row)
    m_backend->SetText(IDC_RS_STATE0 + row, u"stopping after the current block");
}

void CRestoreDlg::OnCancel() {
  if (!m_busy) {
    EndDialog(IDCANCEL);
    return;
  }
  // Asked once: after a stop is confirmed, the restore ends after its current block, the end box says
  // what each card holds, and the dialog stays open with the verdicts on their rows.
  if (m_stopAsked) return;
  if (AskBox(u"Stop writing? The cards are left partly written and not usable until they are written again.",
             u"Stop", u"Continue") != IDOK)
    return;
  m_stopAsked = true;
  m_service.Stop();
  for (int row = 0; row < static_cast<int>(m_writing.size()) && row < kRestoreRows; ++row)
    m_backend->SetText(IDC_RS_STATE0 + row, u"stopping after the current block");
}
