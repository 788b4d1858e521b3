// CDumpApp: the application object; its start-up runs the main dialog once and ends the program.
#pragma once

#include "storage/storage_services.h"
#include "toolkit/afx.h"

class CDumpApp : public CWinApp {
 public:
  CDumpApp() = default;
  // The services the dialog will use; set by the front end before the application runs.
  void SetServices(StorageServices* services) { m_services = services; }
  // Whether every image is written byte for byte (no holes, no compression), so that a partition or a
  // hidden range is checked against the free space as a whole store is; set by the front end.
  void SetPlainImages(bool plain) { m_plainImages = plain; }

  BOOL InitInstance() override;

 private:
  StorageServices* m_services = nullptr;
  bool m_plainImages = false;
};
