// FileStage: the last stage of the chain, writing the image's bytes to the file the services opened.
#pragma once

#include "output/output_stage.h"

class FileStage : public OutputStage {
 public:
  FileStage(StorageServices& services, HANDLE file) : m_services(services), m_file(file) {}
  BOOL Write(const BYTE* bytes, DWORD length, DWORD* written, StageError&) override {
    return m_services.WriteFile(m_file, bytes, length, written);
  }
  BOOL Finish(StageError&) override { return m_services.FlushFileBuffers(m_file); }

 private:
  StorageServices& m_services;
  HANDLE m_file;
};
