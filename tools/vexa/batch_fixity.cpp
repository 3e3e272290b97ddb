// The fixity record of a finished output of a batch: its SHA-256 beside it,
// in the form sha256sum checks. A batch started again skips an output only
// when its record confirms the file as it is now, so a file that was cut
// short, changed or merely exists is converted again.
#include <stdio.h>
#include <unistd.h>

#include <string>

extern "C" {
#include <libavutil/hash.h>
}

#include "tools/vexa/batch.h"

// The whole name is kept, so a.mkv and a.avi have records of their own: a.mkv.sha256 and
// a.avi.sha256.
std::string FixityRecordName(const std::string& output) { return output + ".sha256"; }

// Gives 64 hex digits, or an empty string when the file cannot be opened or read to its end or the
// hash cannot be set up.
std::string FileSha256(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    AVHashContext* hash = nullptr;
    if (av_hash_alloc(&hash, "SHA256") < 0) {
        fclose(f);
        return std::string();
    }
    av_hash_init(hash);
    std::string buffer(1 << 20, '\0');
    size_t got;
    while ((got = fread(&buffer[0], 1, buffer.size(), f)) > 0) av_hash_update(hash, (const uint8_t*)buffer.data(), got);
    // fread returns 0 at the end and on an error alike; without this a partly read file would
    // yield a plausible hash.
    bool failed = ferror(f) != 0;
    fclose(f);
    char hex[2 * 32 + 1];
    av_hash_final_hex(hash, (uint8_t*)hex, sizeof hex);
    av_hash_freep(&hash);
    return failed ? std::string() : std::string(hex);
}

namespace {

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ReadFixityRecord(const std::string& record, const std::string& output, std::string* hash) {
    FILE* f = fopen(record.c_str(), "r");
    if (!f) return false;
    char line[1024] = {0};
    bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!read) return false;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t gap = text.find("  ");
    // 64 digits, two spaces, then the name without its folder, so output and record can move
    // together but a renamed output is not confirmed.
    if (gap != 64 || text.substr(gap + 2) != BaseName(output)) return false;
    *hash = text.substr(0, gap);
    return true;
}

// The record is read first, so an output without one costs no hashing. hash may be null, and is
// set only on success.
bool FixityConfirms(const std::string& output, std::string* hash) {
    std::string recorded;
    if (!ReadFixityRecord(FixityRecordName(output), output, &recorded)) return false;
    std::string now = FileSha256(output);
    if (now.empty() || now != recorded) return false;
    if (hash) *hash = now;
    return true;
}

bool WriteFixityRecordAs(const std::string& record, const std::string& output, const std::string& hash) {
    FILE* f = fopen(record.c_str(), "w");
    if (!f) return false;
    bool ok = fprintf(f, "%s  %s\n", hash.c_str(), BaseName(output).c_str()) > 0;
    // Flushed to the system, then synced to the disk. ok comes last in each test so that the later
    // steps, above all fclose, run even after a failure.
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

bool WriteFixityRecord(const std::string& output, const std::string& hash) {
    // Written beside the record and renamed over it, so a failed write leaves the earlier record
    // as it was.
    std::string record = FixityRecordName(output), temporary = record + ".part";
    bool ok = WriteFixityRecordAs(temporary, output, hash);
    if (ok) ok = rename(temporary.c_str(), record.c_str()) == 0;
    if (!ok) remove(temporary.c_str());
    return ok;
}
