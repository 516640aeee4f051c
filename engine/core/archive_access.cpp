/*
 * Serves file sizes and contents from one or two archives. Locate returns the archive and sets the
 * entry found in it, and the callers go on with that pair, because an entry belongs to the archive
 * that returned it.
 */
#include "core/archive_access.h"

#include <iostream>

#include "core/file_error.h"

archive_access_c::archive_access_c(const char* _primary, const char* _secondary) {
  m_primary.reset(new rlx_file_c(_primary));
  if (_secondary) m_secondary.reset(new rlx_file_c(_secondary));
}

archive_access_c::~archive_access_c() noexcept {
  // The archives go before the directory scope closes. Close is called here so that its exception
  // can be caught: one leaving this noexcept destructor would end the program.
  m_secondary.reset();
  m_primary.reset();
  try {
    m_directory_cache.Close();
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
}

rlx_file_c& archive_access_c::Locate(const char* _path, const rlx_entry_t*& _entry) const {
  if (m_secondary) {
    _entry = m_secondary->Find(_path);
    if (_entry) return *m_secondary;
  }
  _entry = m_primary->Find(_path);
  if (!_entry) throw file_error_c(_path, 2);
  return *m_primary;
}

uint32_t archive_access_c::GetSize(const char* _path) {
  const rlx_entry_t* entry = nullptr;
  const rlx_file_c& archive = Locate(_path, entry);
  // The caller allocates this many bytes next: an entry that cannot yield them fails here instead.
  archive.CheckEntry(entry);
  return entry->size;
}

uint32_t archive_access_c::Load(const char* _path, void* _buffer, uint32_t _buffer_size) {
  const rlx_entry_t* entry = nullptr;
  rlx_file_c& archive = Locate(_path, entry);
  return archive.Load(entry, _buffer, _buffer_size);
}
