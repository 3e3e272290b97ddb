// What the compression handlers share among themselves.
#pragma once

#include "format/resolution_table.h"
#include "platform/platform.h"

bool IsAcceptedCompressInput(const BITMAPINFOHEADER* input);
bool IsAcceptedCompressOutput(const BITMAPINFOHEADER* output);

// The settings' current compression row; null when the index is outside
// the table.
const RESOLUTION_ENTRY* CurrentCompressRow();
