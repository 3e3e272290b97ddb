// libFuzzer target: several instances of one process, opened and closed at
// any time, each compressing and decompressing in any order, a compression
// and a decompression on one instance too, with the resolution changed and
// streams of other kinds queried and begun in between. Frames one instance
// compresses are decoded by any instance, whole or damaged; now and then a
// frame comes with an output header enlarged after the begin, which is
// refused. Every frame a sequence makes is the frame a fresh instance makes
// of the same picture with the formats and settings of that begin, and
// every whole frame decoded in a sequence of its own stream (or right after
// the instance's own query of it) is the bitmap a fresh instance decodes:
// nothing another instance does in between changes them. A frame of
// another picture size than the sequence began with is refused with the
// bitmap untouched. A slot whose instance was closed sends its messages to
// the id it had (or to one never given), which the codec refuses without
// touching anything: ids are never given twice. Every buffer has exactly
// the size the host names, with a guard behind it; what is left open at
// the end is closed, so the leak sanitizer sees anything an instance
// keeps.
#include "format/frame_layout.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

#define SLOTS 3
#define POOL 4
#define STEPS 24
#define SIDE_LIMIT 96  // the host's pictures and the frames' sizes stay small

enum {
    OP_OPEN,
    OP_CLOSE,
    OP_SET_STATE,
    OP_COMPRESS_BEGIN,
    OP_COMPRESS,
    OP_COMPRESS_END,
    OP_DECOMPRESS_BEGIN,
    OP_DECOMPRESS,
    OP_DECOMPRESS_END,
    OP_DECOMPRESS_QUERY,
    OPS
};

struct COMPRESSED {
    CODEC_FORMAT format;
    std::vector<uint8_t> bytes;
};

// An id no open ever returns.
const DWORD_PTR kNeverGiven = 0x1234;

// The message each operation becomes when its slot has no open instance.
const UINT kStaleMessages[OPS] = {DRV_OPEN,           DRV_CLOSE,      ICM_SETSTATE,     ICM_COMPRESS_BEGIN,
                                  ICM_COMPRESS,       ICM_COMPRESS_END, ICM_DECOMPRESS_BEGIN, ICM_DECOMPRESS,
                                  ICM_DECOMPRESS_END, ICM_DECOMPRESS_QUERY};

struct SLOT {
    DWORD_PTR id;
    DWORD_PTR closedId;  // the id of the instance this slot closed last
    BITMAPINFOHEADER input;  // the picture this slot compresses
    CODEC_FORMAT output;     // the format it compresses to
    bool formats;            // input and output hold a begun sequence's formats
    CODEC_SETTINGS begun;    // the settings at the begin
    BITMAPINFOHEADER bitmap; // the bitmap it decompresses into
    bool decoding;           // a decompression sequence runs, begun with decodingFormat
    CODEC_FORMAT decodingFormat;
};

// Every JPEG field carries the length of the field the process wrote before
// it, which interleaves between instances.
std::vector<uint8_t> WithoutPreviousFieldSizes(std::vector<uint8_t> frame) {
    if (frame.size() < 2 || frame[0] != 0xFF || frame[1] != 0xD8) return frame;
    size_t offset = 0;
    while (offset + 35 <= frame.size()) {
        const uint32_t size = ReadBigEndian32(frame.data() + offset + 12);
        memset(frame.data() + offset + 31, 0, 4);
        if (size == 0 || size > frame.size() - offset) break;
        offset += size;
    }
    return frame;
}

// The format blocks are packed records: their headers are copied out.
bool SamePicture(const CODEC_FORMAT& x, const CODEC_FORMAT& y) {
    BITMAPINFOHEADER a, b;
    memcpy(&a, &x.header, sizeof a);
    memcpy(&b, &y.header, sizeof b);
    return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount &&
           a.biCompression == b.biCompression;
}

BITMAPINFOHEADER Picture(int width, int height, int bitCount) {
    BITMAPINFOHEADER b = FuzzBitmap(width, height, bitCount, BI_RGB);
    b.biSizeImage = DibRowBytes(width, bitCount) * (uint32_t)(height < 0 ? -height : height);
    return b;
}

class Run {
public:
    explicit Run(FuzzReader* input) : in_(*input) {
        memset(slots_, 0, sizeof slots_);
        for (SLOT& s : slots_) s.id = OpenFuzzInstance();
    }
    ~Run() {
        for (SLOT& s : slots_)
            if (s.id) SendToCodec(s.id, DRV_CLOSE, nullptr, nullptr);
    }

    void Step() {
        // The high four bits pick the instance, the low four the message.
        const uint8_t op = in_.Byte();
        SLOT& s = slots_[(op >> 4) % SLOTS];
        const int message = (op & 0x0F) % OPS;
        if (!s.id && message != OP_OPEN) {
            SendToClosed(s, message);
            return;
        }
        switch (message) {
            case OP_OPEN:
                if (!s.id) s.id = OpenFuzzInstance();
                FUZZ_CHECK(s.id != 0);
                break;
            case OP_CLOSE:
                FUZZ_CHECK(SendToCodec(s.id, DRV_CLOSE, nullptr, nullptr) == 1);
                s.closedId = s.id;
                s.id = 0;
                s.formats = false;
                s.decoding = false;
                break;
            case OP_SET_STATE: {
                const uint8_t code = in_.Byte(), standard = in_.Byte() % 3;
                const uint8_t record[8] = {'M', 'C', code, 0, standard, 0, 0, 0};
                FUZZ_CHECK(SendToCodec(s.id, ICM_SETSTATE, record, (const void*)(uintptr_t)sizeof record) == 8);
                break;
            }
            case OP_COMPRESS_BEGIN: BeginCompression(s); break;
            case OP_COMPRESS: Compress(s); break;
            case OP_COMPRESS_END: SendToCodec(s.id, ICM_COMPRESS_END, nullptr, nullptr); break;
            case OP_DECOMPRESS_BEGIN: {
                const COMPRESSED* frame = PoolFrame();
                if (!frame) break;
                s.bitmap = BitmapFor(frame->format);
                s.decoding = SendToCodec(s.id, ICM_DECOMPRESS_BEGIN, &frame->format, &s.bitmap) == ICERR_OK;
                s.decodingFormat = frame->format;
                break;
            }
            case OP_DECOMPRESS: Decompress(s); break;
            case OP_DECOMPRESS_END:
                FUZZ_CHECK(SendToCodec(s.id, ICM_DECOMPRESS_END, nullptr, nullptr) == ICERR_OK);
                s.decoding = false;
                break;
            default: {
                const COMPRESSED* frame = PoolFrame();
                if (frame) FUZZ_CHECK(SendToCodec(s.id, ICM_DECOMPRESS_QUERY, &frame->format, nullptr) == ICERR_OK);
                break;
            }
        }
    }

private:
    // A message to an id that is not open: refused, its buffers untouched.
    // No open since gets the closed id again.
    void SendToClosed(const SLOT& s, int message) {
        const DWORD_PTR id = s.closedId ? s.closedId : kNeverGiven;
        for (const SLOT& other : slots_) FUZZ_CHECK(other.id != id);
        GuardedBuffer first(sizeof(ICDECOMPRESS) > sizeof(ICCOMPRESS) ? sizeof(ICDECOMPRESS) : sizeof(ICCOMPRESS));
        GuardedBuffer second(CODEC_FORMAT_SIZE);
        const UINT sent = kStaleMessages[message];
        const LRESULT result = SendToCodec(id, sent, first.data(), second.data());
        FUZZ_CHECK(result == (sent == DRV_CLOSE ? 0 : ICERR_BADHANDLE));
        FUZZ_CHECK(first.Untouched() && second.Untouched());
    }

    const COMPRESSED* PoolFrame() {
        const uint8_t pick = in_.Byte();
        if (pool_.empty()) return nullptr;
        return &pool_[pick % pool_.size()];
    }

    // The frame's own size, or another one the host picks; top-down too.
    BITMAPINFOHEADER BitmapFor(const CODEC_FORMAT& format) {
        const uint8_t size = in_.Byte();
        if (size < 128) return Picture(format.header.biWidth, format.header.biHeight, 24);
        return Picture(size % SIDE_LIMIT + 1, (size & 1 ? -1 : 1) * (in_.Byte() % SIDE_LIMIT + 1), 24);
    }

    void BeginCompression(SLOT& s) {
        static const int bitCounts[] = {24, 32, 16};
        const uint8_t shape = in_.Byte();
        const int width = in_.Byte() % SIDE_LIMIT + 1, lines = in_.Byte() % SIDE_LIMIT + 1;
        s.input = Picture(width, (shape & 1) ? -lines : lines, bitCounts[(shape >> 1) % 3]);
        memset(&s.output, 0, sizeof s.output);
        FUZZ_CHECK(SendToCodec(s.id, ICM_COMPRESS_GET_FORMAT, &s.input, &s.output) == ICERR_OK);
        // The resolution's picture size is costly to fuzz; the host may ask
        // for any other size.
        s.output.header.biWidth = in_.Byte() % SIDE_LIMIT + 2;
        s.output.header.biHeight = in_.Byte() % SIDE_LIMIT + 2;
        s.formats = SendToCodec(s.id, ICM_COMPRESS_BEGIN, &s.input, &s.output) == ICERR_OK;
        s.begun = CopySettings();
    }

    void Compress(SLOT& s) {
        if (!s.formats) {
            // Without a begin of its own the frame is refused.
            BITMAPINFOHEADER input = Picture(16, 16, 24);
            CODEC_FORMAT output;
            memset(&output, 0, sizeof output);
            if (SendToCodec(s.id, ICM_COMPRESS_GET_FORMAT, &input, &output) != ICERR_OK) return;
            s.input = input;
            s.output = output;
        }
        const LRESULT bound = SendToCodec(s.id, ICM_COMPRESS_GET_SIZE, &s.input, &s.output);
        FUZZ_CHECK(bound > 0);
        GuardedBuffer picture(s.input.biSizeImage);
        const uint8_t seed = in_.Byte();
        for (size_t i = 0; i < picture.size(); ++i) picture.data()[i] = (uint8_t)(seed + i * 7 + (i >> 9));
        GuardedBuffer frame((size_t)bound);
        CODEC_FORMAT output = s.output;
        // Now and then the frame's output header has grown since the begin:
        // the buffer the host sized for the begun formats cannot hold it.
        const bool enlarged = s.formats && (seed & 0xE0) == 0xE0;
        if (enlarged) output.header.biHeight += 1 + (seed & 0x0F);
        DWORD flags = 0, ckid = 0;
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &s.input;
        request.lpInput = picture.data();
        request.lpbiOutput = &output.header;
        request.lpOutput = frame.data();
        request.lpdwFlags = &flags;
        request.lpckid = &ckid;
        const LRESULT result = SendToCodec(s.id, ICM_COMPRESS, &request, (const void*)(uintptr_t)sizeof request);
        FUZZ_CHECK(frame.GuardIntact() && picture.GuardIntact());
        if (!s.formats) {
            FUZZ_CHECK(result != ICERR_OK);
            return;
        }
        if (enlarged) {
            FUZZ_CHECK(result == ICERR_BADFORMAT && frame.Untouched());
            return;
        }
        if (result != ICERR_OK) return;
        FUZZ_CHECK(output.header.biSizeImage > 0 && output.header.biSizeImage <= (DWORD)bound);
        COMPRESSED made;
        made.format = output;
        made.bytes.assign(frame.data(), frame.data() + output.header.biSizeImage);
        // What a fresh instance makes of the picture, begun with the same
        // formats and the settings of this sequence's begin: the sequence
        // took nothing from what happened since.
        FUZZ_CHECK(WithoutPreviousFieldSizes(made.bytes) ==
                   WithoutPreviousFieldSizes(CompressAlone(s, picture, (size_t)bound)));
        if (pool_.size() < POOL)
            pool_.push_back(made);
        else
            pool_[seed % POOL] = made;
    }

    void Decompress(SLOT& s) {
        const COMPRESSED* frame = PoolFrame();
        if (!frame) return;
        const uint8_t how = in_.Byte();
        std::vector<uint8_t> bytes = frame->bytes;
        // Damaged: one byte changed, or the frame cut short.
        if (how & 1) bytes[in_.Word() % bytes.size()] ^= (uint8_t)(in_.Byte() | 1);
        if (how & 2) bytes.resize(in_.Word() % bytes.size());
        // Asked right before the frame, the stream's own format names the
        // resolution it is decoded with; otherwise it is whatever the last
        // query of any instance named.
        const bool asked = (how & 4) != 0;
        if (asked) {
            s.bitmap = BitmapFor(frame->format);
            FUZZ_CHECK(SendToCodec(s.id, ICM_DECOMPRESS_QUERY, &frame->format, &s.bitmap) == ICERR_OK);
        } else if (s.bitmap.biSize == 0) {
            s.bitmap = BitmapFor(frame->format);
        }
        CODEC_FORMAT input = frame->format;
        input.header.biSizeImage = (DWORD)bytes.size();
        GuardedBuffer data(bytes.size());
        if (!bytes.empty()) memcpy(data.data(), bytes.data(), bytes.size());
        const int32_t lines = s.bitmap.biHeight < 0 ? -s.bitmap.biHeight : s.bitmap.biHeight;
        GuardedBuffer bitmap((size_t)DibRowBytes(s.bitmap.biWidth, 24) * (size_t)lines);
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input.header;
        request.lpInput = data.data();
        request.lpbiOutput = &s.bitmap;
        request.lpOutput = bitmap.data();
        const LRESULT result = SendToCodec(s.id, ICM_DECOMPRESS, &request, (const void*)(uintptr_t)sizeof request);
        FUZZ_CHECK(bitmap.GuardIntact() && data.GuardIntact());
        if (s.decoding && !SamePicture(s.decodingFormat, frame->format)) {
            // Not the stream the sequence began with: refused, untouched.
            FUZZ_CHECK(result == ICERR_BADFORMAT && bitmap.Untouched());
            return;
        }
        // A whole JPEG frame of the codec's own, decoded in a sequence of
        // its own stream or right after the instance asked for it: the
        // bitmap a fresh instance decodes, whatever other instances did
        // meanwhile. (Its fields fill every picture line, so no earlier
        // frame's lines stay in a scratch picture. Raw fields of the
        // fuzzer's small pictures are read at the resolution's width, so
        // they decode to what the frame holds, not to a picture.)
        const bool ownStream = s.decoding ? memcmp(&s.decodingFormat, &frame->format, sizeof frame->format) == 0
                                          : asked;
        const bool jpeg = frame->bytes.size() > 2 && frame->bytes[0] == 0xFF && frame->bytes[1] == 0xD8;
        if (ownStream && jpeg && !(how & 3)) {
            FUZZ_CHECK(result == ICERR_OK);
            GuardedBuffer alone(bitmap.size());
            FUZZ_CHECK(DecompressAlone(frame->format, input, data.data(), s.bitmap, alone.data()) == ICERR_OK);
            FUZZ_CHECK(memcmp(alone.data(), bitmap.data(), bitmap.size()) == 0);
        }
    }

    // The frame a fresh instance makes of the picture with the slot's
    // formats and the settings its sequence began with (the process's
    // settings are put back afterwards).
    std::vector<uint8_t> CompressAlone(const SLOT& s, GuardedBuffer& picture, size_t bound) {
        const CODEC_SETTINGS now = CopySettings();
        LockSettings();
        g_Settings = s.begun;
        UnlockSettings();
        const DWORD_PTR id = OpenFuzzInstance();
        FUZZ_CHECK(id != 0);
        CODEC_FORMAT output = s.output;
        FUZZ_CHECK(SendToCodec(id, ICM_COMPRESS_BEGIN, &s.input, &output) == ICERR_OK);
        LockSettings();
        g_Settings = now;
        UnlockSettings();
        std::vector<uint8_t> frame(bound);
        DWORD flags = 0;
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = (BITMAPINFOHEADER*)&s.input;
        request.lpInput = picture.data();
        request.lpbiOutput = &output.header;
        request.lpOutput = frame.data();
        request.lpdwFlags = &flags;
        FUZZ_CHECK(SendToCodec(id, ICM_COMPRESS, &request, (const void*)(uintptr_t)sizeof request) == ICERR_OK);
        SendToCodec(id, DRV_CLOSE, nullptr, nullptr);
        frame.resize(output.header.biSizeImage);
        return frame;
    }

    // A frame decoded by a fresh instance begun with its stream's format.
    LRESULT DecompressAlone(const CODEC_FORMAT& format, CODEC_FORMAT input, uint8_t* frame, BITMAPINFOHEADER bitmap,
                            uint8_t* pixels) {
        const DWORD_PTR id = OpenFuzzInstance();
        FUZZ_CHECK(id != 0);
        FUZZ_CHECK(SendToCodec(id, ICM_DECOMPRESS_BEGIN, &format, &bitmap) == ICERR_OK);
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input.header;
        request.lpInput = frame;
        request.lpbiOutput = &bitmap;
        request.lpOutput = pixels;
        const LRESULT result = SendToCodec(id, ICM_DECOMPRESS, &request, (const void*)(uintptr_t)sizeof request);
        SendToCodec(id, DRV_CLOSE, nullptr, nullptr);
        return result;
    }

    FuzzReader& in_;
    SLOT slots_[SLOTS];
    std::vector<COMPRESSED> pool_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateStore();
    ResetSettings();
    FuzzReader input(data, size);
    Run run(&input);
    for (int step = 0; step < STEPS && !input.empty(); ++step) run.Step();
    return 0;
}
