// What the compression handlers share among themselves.
#pragma once

#include "format/resolution_table.h"
#include "platform/platform.h"

bool IsAcceptedCompressInput(const BITMAPINFOHEADER* input);
bool IsAcceptedCompressOutput(const BITMAPINFOHEADER* output);

// The compression row of an index; null when it is outside the table.
const RESOLUTION_ENTRY* CompressRow(int32_t index);
