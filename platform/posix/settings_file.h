// The file that holds the Linux stand-in for the registry.
#pragma once

// The largest store file that is read. The codec's own key takes a few
// hundred bytes; a larger file, like anything that is not a regular file,
// is a damaged store: read as holding no values, and written anew.
#define SETTINGS_FILE_LIMIT (1024 * 1024)
