// The codec's identity and its state record.
#pragma once

#include <stdint.h>

#include "driver/instance.h"
#include "resources/version_info.h"

#define CODEC_STATE_SIZE 8
#define CODEC_VERSION 0x00020000
#define CODEC_NAME "Vexa AVI Codec"
#define CODEC_DESCRIPTION CODEC_NAME " " VEXA_VERSION_TEXT

#pragma pack(push, 1)
struct CODEC_STATE {
    char tag[2];  // "CD" from GETSTATE, "MC" required by SETSTATE
    uint8_t code;
    uint8_t reserved;
    uint32_t standard;  // 1 = NTSC, 2 = PAL
};
#pragma pack(pop)
static_assert(sizeof(CODEC_STATE) == CODEC_STATE_SIZE, "state record is 8 bytes");
static_assert(sizeof(ICINFO) == 568, "ICINFO is 568 bytes");

LRESULT GetCodecInfo(CODEC_INSTANCE* instance, ICINFO* info, DWORD size);
LRESULT GetCodecState(CODEC_INSTANCE* instance, void* buffer, DWORD size);
LRESULT SetCodecState(CODEC_INSTANCE* instance, const void* buffer, DWORD size);
