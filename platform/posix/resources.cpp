// String table and named resources of the library, served from the tables
// the build generates. Types and names compare without regard to case.
#include "platform/platform.h"

#include <string.h>

#include "resources/resource_table.h"

int WINAPI LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    // Besides null, this turns away a size of zero or less, so there is always room for the
    // terminator and the cast to size_t below cannot wrap.
    if (!lpBuffer || cchBufferMax <= 0) return 0;
    for (int i = 0; i < g_StringEntryCount; ++i) {
        if (g_StringEntries[i].id != uID) continue;
        size_t n = strlen(g_StringEntries[i].text);
        // The length is cut to leave one byte for the terminator: with cchBufferMax 8, a text of
        // 10 characters copies 7 and returns 7.
        if (n > (size_t)cchBufferMax - 1) n = (size_t)cchBufferMax - 1;
        memcpy(lpBuffer, g_StringEntries[i].text, n);
        lpBuffer[n] = 0;
        return (int)n;
    }
    lpBuffer[0] = 0;
    return 0;
}

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR lpName, LPCSTR lpType) {
    // Integer ids are small numbers cast to pointers, so they must be refused before lstrcmpiA
    // would read through them.
    if (!lpName || !lpType || IS_INTRESOURCE(lpName) || IS_INTRESOURCE(lpType)) return nullptr;
    for (int i = 0; i < g_ResourceEntryCount; ++i) {
        const RESOURCE_ENTRY& e = g_ResourceEntries[i];
        if (lstrcmpiA(e.type, lpType) == 0 && lstrcmpiA(e.name, lpName) == 0)
            return (HRSRC)(const void*)&e;
    }
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) return nullptr;
    // The handle is the address of the table entry that FindResourceA matched, so no other pointer
    // may be passed here.
    return (HGLOBAL)((const RESOURCE_ENTRY*)(const void*)hResInfo)->data;
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) return 0;
    return ((const RESOURCE_ENTRY*)(const void*)hResInfo)->size;
}
