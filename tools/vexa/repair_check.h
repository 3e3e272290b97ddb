// The check of a repaired file against its source before it goes into
// place: every frame repair kept stands in its place of the new file byte
// for byte as the source holds it, every frame it made a drop frame is one,
// and the new file's sound is exactly what repair took from the source (its
// readable sound, and the silence that stands in for what could not be
// read). Read back through the reader every command uses, and the kept
// frames read again from the source file itself.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/input.h"

class RepairRecord {
public:
    // The next frame of the new file: the source's frame kept as it is, or
    // a drop frame in its place.
    void AddFrame(const TQXN_FRAME& source, bool kept);
    // Sound packets as they go into the new file.
    void AddSound(const std::vector<PacketPtr>& packets);

    // Empty when the new file (newPath, complete) holds what was recorded
    // and the kept frames are still the source's (sourcePath, read again
    // where it is a file); otherwise the first difference found.
    std::string Check(const std::string& sourcePath, const std::string& newPath, bool withSound) const;

private:
    struct FRAME {
        bool kept;
        int64_t pos;    // the source chunk's header, -1 when unknown
        uint32_t size;
        uint32_t sum;   // Adler-32 of the bytes
    };
    std::vector<FRAME> frames_;
    uint32_t soundSum_ = 1;
    int64_t soundBytes_ = 0;
};
