// The registry calls of the current user's tree. The tree lives in memory and is written whole, atomically, to a
// text file under $XDG_CONFIG_HOME (default ~/.config) after every change; key and value names compare ignoring case.
// The file holds at most 8 MB and a key at most 512 parts: a change past either is refused (ERROR_NOT_ENOUGH_QUOTA,
// ERROR_INVALID_PARAMETER for a key too deep) and a file past either is unreadable.
#pragma once

#include <string>

#include "win32/windows_types.h"

using HKEY = struct registry_handle_t*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

// The one root we keep. The constant is the Windows handle value, so it never collides with a real pointer.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_WRITE_FAULT = 29;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;
constexpr LSTATUS ERROR_NOT_ENOUGH_QUOTA = 1816;

LSTATUS RegOpenKeyExA(HKEY _key, const char* _subkey, DWORD _options, REGSAM _access, HKEY* _result);
LSTATUS RegCreateKeyExA(HKEY _key, const char* _subkey, DWORD _reserved, char* _class, DWORD _options, REGSAM _access,
                        const SECURITY_ATTRIBUTES* _security, HKEY* _result, DWORD* _disposition);
// A null _data asks only for type and size; a buffer smaller than the value gives ERROR_MORE_DATA with the size.
LSTATUS RegQueryValueExA(HKEY _key, const char* _name, DWORD* _reserved, DWORD* _type, BYTE* _data, DWORD* _size);
LSTATUS RegSetValueExA(HKEY _key, const char* _name, DWORD _reserved, DWORD _type, const BYTE* _data, DWORD _size);
LSTATUS RegCloseKey(HKEY _key);
// Deletes a key with everything below it.
LSTATUS SHDeleteKeyA(HKEY _key, const char* _subkey);

// Changes made between RegBeginBatch and RegEndBatch (by any caller) are seen at once but reach the store's file
// together, in one replace of it: all of them, or none when the file refuses them (memory then goes back as
// well, and ERROR_WRITE_FAULT is returned). A change refused inside a batch leaves the batch's others to its end.
// Batches nest and the outermost end writes; RegEndBatch(false) drops the changes of that batch (and of those
// it holds).
void RegBeginBatch();
LSTATUS RegEndBatch(bool _commit = true);

// False when the store's file held something we could not read. Such a file reads as what could be read of it,
// and is renamed aside to "<file>.bad" (numbered when taken), with a line in the log, before the first save; a
// file larger than a store may be is not read, and its line gives its size and the limit.
bool RegistryStoreParsed();
// Counts the store's file as unreadable from now on, for a caller that found its contents inconsistent: it is
// kept aside as above before the next save.
void RegistryStoreRefuse();
// The store's file ("" when it lives in memory only), and why its last save failed ("" after one that did not).
std::string RegistryStoreFile();
std::string RegistrySaveFailure();

namespace win32_registry_seam {
// Points the store at another file and reads it afresh (a missing or unreadable file is an empty tree); an
// empty path goes back to the user's own store.
void UseStoreFile(const std::string& _path);
std::string StoreFile();
// How many times the store's file was written (replaced), failed attempts included.
int StoreReplaces();
}  // namespace win32_registry_seam
