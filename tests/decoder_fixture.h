// The fixture of the decompression tests.
#pragma once

#include "settings/settings.h"
#include "tests/decompress_support.h"
#include "tests/test_support.h"

// A private settings store, the initial settings and one open instance of
// the linked-in codec for each test.
class DecoderTest : public ::testing::Test {
protected:
    TempConfigHome home;
    DWORD_PTR id = 0;
    void SetUp() override {
        ResetSettings();
        id = OpenDecoder();
        ASSERT_NE(id, 0u);
    }
    void TearDown() override { DriverProc(id, nullptr, DRV_CLOSE, 0, 0); }
};
