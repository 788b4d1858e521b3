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
  // The ticks the user made stay with their devices.
  for (int row = 0; row < static_cast<int>(m_cards.size()); ++row) {
    const bool ticked = m_backend->GetCheck(IDC_RS_CARD0 + row) == BST_CHECKED;
    const std::string& device = m_cards[static_cast<size_t>(row)].device;
    m_ticked.erase(std::remove(m_ticked.begin(), m_ticked.end(), device), m_ticked.end());
    if (ticked) m_ticked.push_back(device);
  }
  m_cards = m_service.ListCards(m_backend->GetCheck(IDC_RS_SHOW_ALL) == BST_CHECKED);
  if (m_cards.size() > static_cast<size_t>(kRestoreRows)) m_cards.resize(kRestoreRows);
  std::vector<std::string> stillTicked;
  for (int row = 0; row < kRestoreRows; ++row) {
    const int id = IDC_RS_CARD0 + row;
    if (row >= static_cast<int>(m_cards.size())) {
      m_backend->SetCheck(id, BST_UNCHECKED);
      m_backend->Show(id, false);
      m_backend->Show(IDC_RS_STATE0 + row, false);
      m_backend->Show(IDC_RS_BAR0 + row, false);
      continue;
    }
    const RestoreCard& card = m_cards[static_cast<size_t>(row)];
    const bool usable = card.refusal == CardRefusal::None;
    const bool ticked = usable && Contains(m_ticked, card.device);
    if (ticked) stillTicked.push_back(card.device);
    const CString text = Text(CardRowText(card));
    if (m_backend->GetText(id) != text) m_backend->SetText(id, text);
    m_backend->SetCheck(id, ticked ? BST_CHECKED : BST_UNCHECKED);
    m_backend->Enable(id, usable);
    m_backend->Show(id, true);
  }
  m_ticked = stillTicked;
  m_backend->Show(IDC_RS_NO_CARDS, m_cards.empty());
  UpdateWriteButton();
}

void CRestoreDlg::OnCardTicked() {
  m_ticked.clear();
  for (int row = 0; row < static_cast<int>(m_cards.size()); ++row)
    if (m_backend->GetCheck(IDC_RS_CARD0 + row) == BST_CHECKED) m_ticked.push_back(m_cards[static_cast<size_t>(row)].device);
  UpdateWriteButton();
}

void CRestoreDlg::UpdateWriteButton() { m_backend->Enable(IDC_RS_WRITE, !m_busy && m_haveImage && !m_ticked.empty()); }

void CRestoreDlg::OnWrite() {
  if (m_busy || !m_haveImage || m_ticked.empty()) return;
  // The list as it is now: a card pulled since the last poll is not written.
  RefreshCards();
  if (m_ticked.empty()) return;
  std::vector<std::string> devices;
  std::vector<int> rows;
  std::vector<std::string> summaries;
  for (int row = 0; row < static_cast<int>(m_cards.size()); ++row) {
    const std::string& device = m_cards[static_cast<size_t>(row)].device;
    if (!Contains(m_ticked, device)) continue;
    devices.push_back(device);
    rows.push_back(row);
    summaries.push_back(m_service.CardSummary(device));
  }
  if (AskBox(Text(ConfirmationText(summaries)), u"Write", u"Cancel") != IDOK) return;
  std::string why;
  if (!m_service.Start(devices, m_backend->GetCheck(IDC_RS_VERIFY) == BST_CHECKED, why)) {
    MessageBox(Text("Nothing was written: " + why), nullptr, MB_OK | MB_SETFOREGROUND);
    RefreshCards();
    return;
  }
  m_writing = devices;
  m_writingRows = rows;
  m_stopAsked = false;
  SetWriting(true);
  SetTimer(kProgressPollMs);
}

void CRestoreDlg::SetWriting(bool writing) {
  m_busy = writing;
  for (int id : {IDC_RS_CHOOSE, IDC_RS_SHOW_ALL, IDC_RS_VERIFY}) m_backend->Enable(id, !writing);
  for (int row = 0; row < static_cast<int>(m_cards.size()); ++row)
    m_backend->Enable(IDC_RS_CARD0 + row, !writing && m_cards[static_cast<size_t>(row)].refusal == CardRefusal::None);
  m_backend->SetText(IDCANCEL, writing ? u"Cancel" : u"Close");
  if (writing) {
    for (int row = 0; row < kRestoreRows; ++row) {
      const bool shown = std::find(m_writingRows.begin(), m_writingRows.end(), row) != m_writingRows.end();
      m_backend->Show(IDC_RS_BAR0 + row, shown);
      m_backend->Show(IDC_RS_STATE0 + row, shown);
      m_backend->SetRange32(IDC_RS_BAR0 + row, 0, 1000);
      m_backend->SetPos(IDC_RS_BAR0 + row, 0);
      m_backend->SetText(IDC_RS_STATE0 + row, shown ? u"checking" : u"");
    }
  }
  UpdateWriteButton();
}

void CRestoreDlg::ShowProgress(const RestoreStatus& status) {
  for (std::size_t i = 0; i < m_writingRows.size() && i < status.cards.size(); ++i) {
    const int row = m_writingRows[i];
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
  bool allGood = true;
  for (std::size_t i = 0; i < m_writingRows.size() && i < status.results.size(); ++i) {
    const CardResult& r = status.results[i];
    m_backend->SetPos(IDC_RS_BAR0 + m_writingRows[i], r.outcome == CardOutcome::Verified || r.outcome == CardOutcome::NotVerified ? 1000 : 0);
    m_backend->SetText(IDC_RS_STATE0 + m_writingRows[i], Text(VerdictWords(r)));
    if (r.outcome != CardOutcome::Verified && r.outcome != CardOutcome::NotVerified) allGood = false;
  }
  if (!allGood || !status.imageProblem.empty()) m_exitCode = 1;
  SetWriting(false);
  // The verdicts stay on their rows until the next restore.
  for (int row : m_writingRows) {
    m_backend->Show(IDC_RS_STATE0 + row, true);
    m_backend->Show(IDC_RS_BAR0 + row, true);
  }
  MessageBox(Text(EndText(m_writing, status)), nullptr, MB_OK | MB_SETFOREGROUND);
  RefreshCards();
  SetTimer(kListPollMs);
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
  for (int row : m_writingRows) m_backend->SetText(IDC_RS_STATE0 + row, u"stopping after the current block");
}
