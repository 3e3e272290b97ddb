// Nothing a user holds is lost by running vexa: an output never replaces
// an input, never an existing file unless asked, and is written under a
// temporary name beside its target until it is complete. SIGINT and SIGTERM
// end a run at the next frame, so what was written is finished properly.
#pragma once

#include <string>
#include <vector>

// SIGINT and SIGTERM ask the run to stop; a second one ends it at once,
// removing any file still under its temporary name. SIGPIPE and SIGXFSZ are
// ignored, so a closed output pipe or a file size limit is a write error like
// any other.
void InstallStopSignals();
bool StopRequested();

// A run that a batch started (VEXA_BATCH_PID in its environment, the
// batch's process id) ends with its batch: the kernel sends it SIGTERM when
// the batch goes, however the batch goes (SIGKILL too), and a run whose batch
// is gone already before it began ends at once. Its output
// (VEXA_BATCH_OUTPUT) gets its fixity record as it goes into place, and is
// not put in place at all once the batch is gone. Called by
// InstallStopSignals.
void EndWithBatch();
// Whether this run was started by a batch that has gone since.
bool BatchGone();
// Called by the thread that reads the input, so that a stop signal wakes a
// read that blocks on a pipe.
void MarkInputThread();
// Called when the input is read to its end: a thread that may be gone is not
// woken.
void ForgetInputThread();
// A run of vexa that a batch started in a process group of its own, which
// the batch passes its stop signal on to: a second signal that ends the
// batch at once ends these runs with it.
void RegisterChildRun(int pid);
void ForgetChildRun(int pid);
// The exit status of a run stopped by a signal: 130 for SIGINT, 143 for
// SIGTERM.
int StopExitCode();
// For FFmpeg's blocking reads (AVIOInterruptCB): non-zero once a stop was
// asked for and the input's last moment (InputStillReadable) is over.
int StopInterruptCallback(void* unused);

// The sound of the pictures already read lies in an interleaved input after
// them (a chunk of sound follows each frame of an AVI file or a live pipe),
// and a read that is cut off leaves FFmpeg's input unreadable for good. So a
// stop lets the input be read on for a moment (half a second): the read
// under way ends by itself, and the run takes the sound that belongs to its
// pictures. A read still waiting then is woken and fails as after any stop.
// True while the input may still be read: no stop, or that moment.
bool InputStillReadable();

// Fails with "PATH: no such file" and the like before FFmpeg is asked; "-"
// (standard input) passes.
void RequireInputFile(const std::string& path);

// Refuses, before anything is opened for writing, an output that is one of
// the inputs (the same file under any name) or that exists already when
// overwrite is not given. "-" is standard output and always passes.
void CheckOutputTarget(const std::string& output, const std::vector<std::string>& inputs, bool overwrite);

// Whether a path names a file that exists (of any kind).
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// One output file. A regular file is written under a temporary name in the
// target's folder and renamed into place by Commit; standard output, devices
// and pipes are written directly. A file that is not committed is removed
// when the object goes.
class OutputFile {
public:
    OutputFile(const std::string& target, bool overwrite);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    // What FFmpeg opens: the temporary file, the target or "pipe:1".
    const std::string& url() const { return url_; }
    bool direct() const { return temporary_.empty(); }
    // The file being written: the temporary file, or the target.
    const std::string& written() const { return temporary_.empty() ? target_ : temporary_; }
    // The finished file goes into place (flushed to the disk first).
    void Commit();
    // Removes the temporary file.
    void Discard();

private:
    std::string target_;
    std::string temporary_;
    std::string url_;
    bool overwrite_;
    bool committed_ = false;
    int slot_ = -1;
    int lock_ = -1;  // held on the temporary file while it is written
};

// The fixity record of a file that goes into place with it: the record is
// written whole and on the disk under a hidden name beside it
// (.NAME.sha256.pending) before the file goes into place, and takes its own
// name (NAME.sha256) after. A power loss between the two leaves the pending
// record, which names the hash of the complete file: a batch started again
// finishes it.
std::string PendingFixityRecordName(const std::string& output);

// Whether another process holds a lock on the file or folder (a run of vexa
// still writing it).
bool HeldByAnotherRun(const std::string& path);

// The pictures of a sequence. They are written into a hidden folder beside
// the names they are for (.vexa-pictures.partial-XXXXXX) and go into place
// together by Commit, when the run is complete; the folder and whatever is in
// it are removed when the object goes uncommitted (a full disk, a failure,
// --no-partial).
class PictureFolder {
public:
    // pattern: where the pictures go, "DIR/frame%05d.png".
    PictureFolder(const std::string& pattern, bool overwrite);
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // The same names in the hidden folder: what FFmpeg writes.
    const std::string& pattern() const { return pattern_; }
    // Every picture to its name. Without overwrite, every name is checked
    // first and none may exist.
    void Commit();
    void Discard();

private:
    std::vector<std::string> Pictures() const;
    std::string targetFolder_;
    std::string folder_;
    std::string pattern_;
    bool overwrite_;
    bool committed_ = false;
    int slot_ = -1;
    int lock_ = -1;
};
