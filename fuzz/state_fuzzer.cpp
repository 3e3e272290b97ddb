// libFuzzer target: the state and identity records through DriverProc, of
// any size, on an instance and on the configuration id, between
// decompression queries that change the resolution the state reports. Each
// buffer has exactly the size the host names, with a guard behind it.
// ICM_GETSTATE writes its 8 bytes into a buffer that holds them and nothing
// into a smaller one; ICM_SETSTATE takes exactly an 8-byte "MC" record,
// saves what it set, and refuses anything else without a change;
// ICM_GETINFO writes its record only into a buffer that holds it.
#include "driver/codec_info.h"
#include "format/resolution_table.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

#define OP_GET_STATE 0
#define OP_SET_STATE 1
#define OP_QUERY 2
#define OP_GET_INFO 3
#define OPS 4

#define OP_NULL_BUFFER 0x10      // the buffer pointer is null, the size as read
#define OP_CONFIGURATION_ID 0x20  // sent with the configuration id
#define OP_STATE_TAG 0x40        // the record starts with "MC"

DWORD StoredResolution() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    FUZZ_CHECK(RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               &disposition) == ERROR_SUCCESS);
    BYTE data[4] = {0, 0, 0, 0};
    DWORD type = 0, size = sizeof data;
    FUZZ_CHECK(RegQueryValueExA(key, "Resolution", nullptr, &type, data, &size) == ERROR_SUCCESS);
    RegCloseKey(key);
    return data[0] | (data[1] << 8) | (data[2] << 16) | ((DWORD)data[3] << 24);
}

void GetState(DWORD_PTR id, bool null, DWORD size) {
    GuardedBuffer buffer(size);
    FUZZ_CHECK(SendToCodec(id, ICM_GETSTATE, null ? nullptr : buffer.data(), (const void*)(uintptr_t)size) == 0);
    if (null || size < CODEC_STATE_SIZE) {
        FUZZ_CHECK(buffer.Untouched());
        return;
    }
    FUZZ_CHECK(buffer.GuardIntact());
    const RESOLUTION_ENTRY& row = g_ResolutionTable[g_Settings.decompressIndex];
    const uint8_t expected[CODEC_STATE_SIZE] = {'C', 'D', row.code, 0, (uint8_t)(IsNtscRow(row) ? 1 : 2), 0, 0, 0};
    FUZZ_CHECK(memcmp(buffer.data(), expected, sizeof expected) == 0);
    for (size_t i = CODEC_STATE_SIZE; i < size; ++i) FUZZ_CHECK(buffer.data()[i] == GuardedBuffer::kFill);
}

void SetState(DWORD_PTR id, bool null, bool tag, const std::vector<uint8_t>& record) {
    GuardedBuffer buffer(record.size());
    if (!record.empty()) memcpy(buffer.data(), record.data(), record.size());
    if (tag && record.size() >= 2) buffer.data()[0] = 'M', buffer.data()[1] = 'C';
    std::vector<uint8_t> sent(buffer.data(), buffer.data() + record.size());
    const CODEC_SETTINGS before = g_Settings;
    const LRESULT result = SendToCodec(id, ICM_SETSTATE, null ? nullptr : buffer.data(),
                                       (const void*)(uintptr_t)record.size());
    FUZZ_CHECK(sent.empty() || memcmp(buffer.data(), sent.data(), sent.size()) == 0);
    FUZZ_CHECK(buffer.GuardIntact());
    const bool taken = !null && record.size() == CODEC_STATE_SIZE && sent[0] == 'M' && sent[1] == 'C';
    if (!taken) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(memcmp(&before, &g_Settings, sizeof before) == 0);
        return;
    }
    FUZZ_CHECK(result == CODEC_STATE_SIZE);
    CODEC_STATE state;
    memcpy(&state, sent.data(), sizeof state);
    FUZZ_CHECK(g_Settings.compressIndex == FindResolutionByCode(state.code, state.standard == 1));
    FUZZ_CHECK(g_Settings.choice == FindChoice(state.code, state.standard == 2 ? "PAL" : "NTSC"));
    FUZZ_CHECK(g_Settings.ntsc == (IsNtscRow(g_ResolutionTable[g_Settings.compressIndex]) ? 1 : 0));
    FUZZ_CHECK(g_Settings.decompressIndex == before.decompressIndex);
    FUZZ_CHECK(StoredResolution() == g_ResolutionTable[g_Settings.compressIndex].code);
}

void Query(DWORD_PTR id, uint8_t code, uint8_t standard) {
    CODEC_FORMAT format;
    memset(&format, 0, sizeof format);
    format.header.biSize = CODEC_FORMAT_SIZE;
    format.header.biWidth = 720;
    format.header.biHeight = 486;
    format.header.biPlanes = 1;
    format.header.biBitCount = 24;
    format.header.biCompression = FOURCC_TQXN;
    format.jpeg.JPEGColorSpaceID = JPEG_YCbCr;
    format.jpeg.JPEGBitsPerSample = 8;
    format.resolutionCode = code;
    format.videoStandard = standard;
    FUZZ_CHECK(SendToCodec(id, ICM_DECOMPRESS_QUERY, &format, nullptr) == ICERR_OK);
    FUZZ_CHECK(g_Settings.decompressIndex == FindResolutionByCode(code, standard == 1));
}

void GetInfo(DWORD_PTR id, bool null, DWORD size) {
    GuardedBuffer buffer(size);
    const LRESULT result = SendToCodec(id, ICM_GETINFO, null ? nullptr : buffer.data(), (const void*)(uintptr_t)size);
    if (null) {
        FUZZ_CHECK(result == (LRESULT)sizeof(ICINFO));
        FUZZ_CHECK(buffer.Untouched());
    } else if (size < sizeof(ICINFO)) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(buffer.Untouched());
    } else {
        FUZZ_CHECK(result == (LRESULT)sizeof(ICINFO));
        FUZZ_CHECK(buffer.GuardIntact());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateStore();
    ResetSettings();
    FuzzReader input(data, size);
    const DWORD_PTR instance = OpenFuzzInstance();
    FUZZ_CHECK(instance != 0);
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const uint8_t op = input.Byte();
        const DWORD_PTR id = (op & OP_CONFIGURATION_ID) ? CONFIGURATION_DRIVER_ID : instance;
        const bool null = (op & OP_NULL_BUFFER) != 0;
        switch ((op & 0x0F) % OPS) {
            case OP_GET_STATE: GetState(id, null, input.Byte() % 32); break;
            case OP_SET_STATE: SetState(id, null, (op & OP_STATE_TAG) != 0, input.Bytes(input.Byte() % 32)); break;
            case OP_QUERY: {
                const uint8_t code = input.Byte();
                Query(id, code, input.Byte());
                break;
            }
            default: GetInfo(id, null, input.Word() % 1024); break;
        }
    }
    SendToCodec(instance, DRV_CLOSE, nullptr, nullptr);
    return 0;
}
