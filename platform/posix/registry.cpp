// The per-user key-value store that stands in for the registry: one text
// file, $XDG_CONFIG_HOME/vexa/codec-settings.reg (~/.config when the variable
// is unset), in the form of a registry export:
//
//   [HKEY_CURRENT_USER\Software\Vexa Technology\Software M-JPEG Codec]
//   "Enabled"=dword:00000001
//   "Other"=hex(3):01,02,03
//
// An open key holds a copy of the file's values; writes change the copy and
// closing the key writes the whole file anew through a temporary file and a
// rename, so a reader only ever sees a complete file. Lines that cannot be
// parsed are ignored: a damaged file reads as missing values, and a file
// that cannot be a store (see ReadStoreText) as one without any.
#include "platform/platform.h"
#include "platform/posix/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

const char kRootName[] = "HKEY_CURRENT_USER";
const char kStoreFolder[] = "vexa";
const char kStoreFile[] = "codec-settings.reg";

struct STORED_VALUE {
    DWORD type;
    std::vector<BYTE> data;
};

// Keys compare without regard to case, as registry paths do.
struct CASELESS_LESS {
    bool operator()(const std::string& a, const std::string& b) const {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    }
};

typedef std::map<std::string, STORED_VALUE, CASELESS_LESS> VALUE_MAP;
typedef std::map<std::string, VALUE_MAP, CASELESS_LESS> KEY_MAP;

struct OPEN_KEY {
    std::string path;  // file that holds the store
    std::string name;  // key path below the root
    KEY_MAP keys;      // everything the file held when the key was opened
    bool dirty;
};

std::string StoreFolder() {
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/" + kStoreFolder;
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/" + kStoreFolder;
    return std::string();
}

bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses one value line; false when the line is not a value.
bool ParseValue(const std::string& line, std::string* name, STORED_VALUE* value) {
    if (line.size() < 3 || line[0] != '"') return false;
    size_t close = line.find('"', 1);
    if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=')
        return false;
    *name = line.substr(1, close - 1);
    std::string rest = line.substr(close + 2);
    value->data.clear();
    if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        if (digits.size() != 8) return false;
        DWORD v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = (v << 4) | (DWORD)d;
        }
        value->type = REG_DWORD;
        for (int i = 0; i < 4; ++i) value->data.push_back((BYTE)(v >> (8 * i)));
        return true;
    }
    if (rest.compare(0, 4, "hex(") == 0) {
        size_t end = rest.find("):", 4);
        if (end == std::string::npos || end == 4) return false;
        DWORD type = 0;
        for (size_t i = 4; i < end; ++i) {
            int d = HexDigit(rest[i]);
            if (d < 0) return false;
            type = (type << 4) | (DWORD)d;
        }
        value->type = type;
        std::string bytes = rest.substr(end + 2);
        for (size_t i = 0; i < bytes.size();) {
            if (i + 1 >= bytes.size()) return false;
            int hi = HexDigit(bytes[i]), lo = HexDigit(bytes[i + 1]);
            if (hi < 0 || lo < 0) return false;
            value->data.push_back((BYTE)(hi * 16 + lo));
            i += 2;
            if (i < bytes.size()) {
                if (bytes[i] != ',') return false;
                ++i;
            }
        }
        return true;
    }
    return false;
}

// The whole store file, or false when it is damaged: not a regular file
// (a device, a FIFO, a folder, whatever a link leads to), larger than
// SETTINGS_FILE_LIMIT, or unreadable. A missing file is an empty store.
// Opening never waits, not even for a FIFO's writer.
bool ReadStoreText(const std::string& path, std::string* text) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= SETTINGS_FILE_LIMIT;
    // A file that grows beyond the limit while it is read is damaged too.
    char chunk[16384];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text->append(chunk, (size_t)n);
        ok = text->size() <= SETTINGS_FILE_LIMIT;
    }
    close(fd);
    if (!ok) text->clear();
    return ok;
}

// Lines end at a line feed only, however long they are; carriage returns
// before it belong to the line end.
void ReadStore(const std::string& path, KEY_MAP* keys) {
    std::string text;
    if (!ReadStoreText(path, &text)) return;
    std::string current;
    bool inKey = false;
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        line.assign(text, start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line[0] == '[' && line.back() == ']') {
            std::string full = line.substr(1, line.size() - 2);
            size_t rootLength = sizeof kRootName - 1;
            inKey = full.size() > rootLength + 1 && full[rootLength] == '\\' &&
                    lstrcmpiA(full.substr(0, rootLength).c_str(), kRootName) == 0;
            if (inKey) {
                current = full.substr(rootLength + 1);
                (*keys)[current];
            }
            continue;
        }
        std::string name;
        STORED_VALUE value;
        if (inKey && ParseValue(line, &name, &value)) (*keys)[current][name] = value;
    }
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

LONG WriteStore(const OPEN_KEY& key) {
    std::string text = "; Vexa AVI Codec settings\n";
    char line[64];
    for (const auto& k : key.keys) {
        text += "\n[" + std::string(kRootName) + "\\" + k.first + "]\n";
        for (const auto& v : k.second) {
            text += "\"" + v.first + "\"=";
            if (v.second.type == REG_DWORD && v.second.data.size() == 4) {
                const std::vector<BYTE>& d = v.second.data;
                snprintf(line, sizeof line, "dword:%08x\n",
                         (unsigned)(d[0] | (d[1] << 8) | (d[2] << 16) | ((DWORD)d[3] << 24)));
                text += line;
            } else {
                snprintf(line, sizeof line, "hex(%x):", (unsigned)v.second.type);
                text += line;
                for (size_t i = 0; i < v.second.data.size(); ++i) {
                    snprintf(line, sizeof line, i ? ",%02x" : "%02x", v.second.data[i]);
                    text += line;
                }
                text += "\n";
            }
        }
    }
    std::string temporary = key.path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return ERROR_ACCESS_DENIED;
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(name.data(), key.path.c_str()) != 0) {
        unlink(name.data());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// A key of the store in folder, with the store as the file holds it now;
// nullptr when memory runs out.
OPEN_KEY* ReadKey(const std::string& folder, LPCSTR name) {
    OPEN_KEY* key = new (std::nothrow) OPEN_KEY();
    if (!key) return nullptr;
    try {
        key->path = folder + "/" + kStoreFile;
        key->name = name;
        key->dirty = false;
        ReadStore(key->path, &key->keys);
    } catch (...) {
        delete key;
        return nullptr;
    }
    return key;
}

}  // namespace

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM,
                            LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (hKey != HKEY_CURRENT_USER || !lpSubKey || !lpSubKey[0]) return ERROR_INVALID_PARAMETER;
    std::string folder = StoreFolder();
    if (folder.empty() || !MakeFolders(folder)) return ERROR_ACCESS_DENIED;
    OPEN_KEY* key = ReadKey(folder, lpSubKey);
    if (!key) return ERROR_OUTOFMEMORY;
    try {
        bool existed = key->keys.count(key->name) != 0;
        if (!existed) {
            key->keys[key->name];
            key->dirty = true;
        }
        if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    } catch (...) {
        delete key;
        return ERROR_OUTOFMEMORY;
    }
    *phkResult = (HKEY)key;
    return ERROR_SUCCESS;
}

// Opens a key that is stored already, creating nothing: no folder, no
// file, no key. ERROR_FILE_NOT_FOUND when the store holds no such key (a
// damaged store holds none). A key opened so is written back only if a
// value is set through it.
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (hKey != HKEY_CURRENT_USER || !lpSubKey || !lpSubKey[0]) return ERROR_INVALID_PARAMETER;
    std::string folder = StoreFolder();
    if (folder.empty()) return ERROR_FILE_NOT_FOUND;
    OPEN_KEY* key = ReadKey(folder, lpSubKey);
    if (!key) return ERROR_OUTOFMEMORY;
    if (key->keys.count(key->name) == 0) {
        delete key;
        return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = (HKEY)key;
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    OPEN_KEY* key = (OPEN_KEY*)hKey;
    if (!key || !lpValueName) return ERROR_INVALID_HANDLE;
    const VALUE_MAP& values = key->keys[key->name];
    auto found = values.find(lpValueName);
    if (found == values.end()) return ERROR_FILE_NOT_FOUND;
    const STORED_VALUE& v = found->second;
    if (lpType) *lpType = v.type;
    if (lpcbData) {
        DWORD room = *lpcbData;
        *lpcbData = (DWORD)v.data.size();
        if (lpData) {
            if (v.data.size() > room) return ERROR_MORE_DATA;
            if (!v.data.empty()) memcpy(lpData, v.data.data(), v.data.size());
        }
    } else if (lpData) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    OPEN_KEY* key = (OPEN_KEY*)hKey;
    if (!key || !lpValueName || (cbData && !lpData)) return ERROR_INVALID_PARAMETER;
    try {
        STORED_VALUE& v = key->keys[key->name][lpValueName];
        v.type = dwType;
        v.data.assign(lpData, lpData + cbData);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
    key->dirty = true;
    return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    OPEN_KEY* key = (OPEN_KEY*)hKey;
    if (!key) return ERROR_INVALID_HANDLE;
    LONG result = key->dirty ? WriteStore(*key) : ERROR_SUCCESS;
    delete key;
    return result;
}
