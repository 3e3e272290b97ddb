// The codec as a Video for Windows host sees it: libvexacodec loaded at run
// time and driven through DriverProc alone, message by message.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/host_codec.h"

// The loaded library: DRV_LOAD and DRV_ENABLE when it is loaded, DRV_DISABLE
// and DRV_FREE before it is unloaded.
class CodecLibrary {
public:
    // Loads the codec from VEXA_CODEC_LIBRARY, else from where this vexa was
    // built or installed. Throws a VexaError when it cannot be loaded.
    CodecLibrary();
    ~CodecLibrary();
    CodecLibrary(const CodecLibrary&) = delete;
    CodecLibrary& operator=(const CodecLibrary&) = delete;

    LRESULT Send(DWORD_PTR id, UINT message, LPARAM p1 = 0, LPARAM p2 = 0) const {
        return proc_(id, nullptr, message, p1, p2);
    }
    VEXA_DRIVER_PROC proc() const { return proc_; }
    const std::string& path() const { return path_; }
    // The dialog front-end entries; null when the library has no dialogs.
    VEXA_ATTACH_DIALOG_FRONT_END_PROC attachFrontEnd() const { return attachFrontEnd_; }
    VEXA_DESCRIBE_DIALOG_PROC describeDialog() const { return describeDialog_; }

private:
    void* handle_ = nullptr;
    VEXA_DRIVER_PROC proc_ = nullptr;
    VEXA_ATTACH_DIALOG_FRONT_END_PROC attachFrontEnd_ = nullptr;
    VEXA_DESCRIBE_DIALOG_PROC describeDialog_ = nullptr;
    std::string path_;
};

struct TIMING_REPORT {
    bool found = false;
    std::string title;           // "Compression performance seconds/cycle", ...
    std::vector<std::string> lines;  // the report's lines as the codec wrote them, title first
    double average = 0, maximum = 0, minimum = 0;  // seconds per frame
    long cycles = 0;
};

// One open of the codec (DRV_OPEN with an ICOPEN record of type 'vidc').
class CodecInstance {
public:
    CodecInstance(const CodecLibrary& library, DWORD mode);
    ~CodecInstance();
    CodecInstance(const CodecInstance&) = delete;
    CodecInstance& operator=(const CodecInstance&) = delete;

    LRESULT Send(UINT message, LPARAM p1 = 0, LPARAM p2 = 0) const { return library_.Send(id_, message, p1, p2); }
    VEXA_DRIVER_PROC proc() const { return library_.proc(); }
    const CodecLibrary& library() const { return library_; }

    // The codec's name and version text from ICM_GETINFO.
    std::string Description() const;

    // ICM_SETSTATE with an "MC" record: the compression resolution. The
    // codec keeps it in its settings.
    void SetResolution(int code, int standard) const;

    // ICM_COMPRESS_GET_FORMAT for a 24-bit input of the given size: the size
    // request first, then the block.
    FORMAT_BLOCK CompressFormat(const BITMAPINFOHEADER& input) const;

    // Compression sequence.
    void BeginCompress(const BITMAPINFOHEADER& input, const FORMAT_BLOCK& format);
    // One frame into output (grown to ICM_COMPRESS_GET_SIZE); returns the
    // frame length. Throws when the codec refuses or fails, or the frame is
    // not marked as a key frame.
    uint32_t Compress(const uint8_t* pixels, long frameNumber, std::vector<uint8_t>& output);
    void EndCompress();

    // Decompression sequence: the 24-bit output format the codec offers for
    // the stream format, then the frames. A refusal names the file and, in
    // why, what is wrong with the format.
    BITMAPINFOHEADER BeginDecompress(const FORMAT_BLOCK& format, const std::string& file = std::string(),
                                     const std::string& why = std::string());
    // The same for the fields' own 4:2:2 samples (HOST_FOURCC_UYVY, top-down)
    // at the stream's size: false, with no sequence begun, when the codec
    // does not offer them for this stream.
    bool BeginDecompressSamples(const FORMAT_BLOCK& format, int width, int height);
    // Decodes one frame of the given length into pixels (the output format's
    // size); the ICERR_* result. With verdict: what the codec found inside
    // the frame's fields.
    LRESULT Decompress(const uint8_t* frame, uint32_t length, uint8_t* pixels, VEXA_FRAME_VERDICT* verdict = nullptr);
    void EndDecompress();

    bool compressing() const { return compressing_; }
    bool decompressing() const { return decompressing_; }

private:
    const CodecLibrary& library_;
    DWORD_PTR id_ = 0;
    bool compressing_ = false;
    bool decompressing_ = false;
    BITMAPINFOHEADER compressInput_{};
    FORMAT_BLOCK compressFormat_;
    uint32_t compressBufferSize_ = 0;
    FORMAT_BLOCK decompressFormat_;
    BITMAPINFOHEADER decompressOutput_{};
    // The block handed with each frame, copied from the stream's.
    FORMAT_BLOCK compressScratch_, decompressScratch_;
};

// The newest timing report of the given title among the codec's report
// lines (newest line first, as the configuration dialog lists them).
TIMING_REPORT FindTimingReport(const std::vector<std::string>& lines, const std::string& title);
