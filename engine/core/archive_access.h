// The loader that reads files out of RLX archives; a secondary archive, when given, is searched first so that its
// entries replace the primary's.
#pragma once

#include <cstdint>
#include <memory>

#include "core/directory_cache.h"
#include "core/file_loader.h"
#include "core/rlx_file.h"

class archive_access_c : public file_loader_c {
 public:
  explicit archive_access_c(const char* _primary, const char* _secondary = nullptr);
  // An out-of-order directory scope is logged: a loader ends at shut-down, where nothing could catch it.
  ~archive_access_c() noexcept override;

  uint32_t GetSize(const char* _path) override;
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override;

 private:
  // The archive holding _path, searched secondary first; raises cause 2 when neither has it.
  rlx_file_c& Locate(const char* _path, const rlx_entry_t*& _entry) const;

  // Names reach the archive exactly as normalised, so the current directory stays empty while mounted.
  directory_cache_c m_directory_cache;
  std::unique_ptr<rlx_file_c> m_primary;
  std::unique_ptr<rlx_file_c> m_secondary;
};
