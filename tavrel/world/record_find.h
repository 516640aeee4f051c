// Picking a named record out of a list: the first of that name (letter case ignored, null as ""), else the first
// unnamed one, else the fallback.
#pragma once

#include "core/string.h"

template <typename list_t, typename record_t>
const record_t* FindRecordByName(const list_t& _records, const char* _name, const record_t& _fallback) {
  const char* name = _name ? _name : "";
  for (const record_t& record : _records)
    if (CompareNoCase(record.name.GetData(), name) == 0) return &record;
  for (const record_t& record : _records)
    if (record.name.IsEmpty()) return &record;
  return &_fallback;
}
