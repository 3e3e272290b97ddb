// vexa's manual: what each command does and its options, one record a
// command. The parser, --help, --help-all and the man page read these and
// nothing else.
#include "tools/vexa/manual_pages.h"

#include "tools/vexa/manual.h"

namespace {

// ---------------------------------------------------------------------------
// Options that several commands share, word for word.

const OPTION_ROW kOverwrite = {"overwrite", 'y', nullptr, "output", "replace the output if it exists", nullptr};
// The opposite of kOverwrite, listed right after it by encode, decode and repair. The text calls
// it the default, so -n spells out what happens anyway. These shared rows are copied by value into
// each record's vector; a copy stays good for the whole run because its pointers lead to string
// literals. The rows hold nothing but literals and constants, so they are ready before the records
// further down, whose vectors are built at run time, copy them.
const OPTION_ROW kNoOverwrite = {"no-overwrite", 'n', nullptr, "output",
                                 "never replace an existing file (the default)", nullptr};
// Shared by encode and decode, whose descriptions both promise a temporary name until the output
// is complete. Since the parser takes its options from these tables, a command accepts this one by
// having the row in its record; adding the row to another command needs the code that honours it
// as well, or the option is accepted and does nothing.
const OPTION_ROW kNoPartial = {"no-partial", 0, nullptr, "run", "an interrupted run leaves no file", nullptr};
// For encode and decode. In a batch it also silences the closing table, which VEXA_BATCH_WORDS
// says in its own words, so the two texts have to agree. repair and summary have a -q too but
// write their own rows, because it means something else there: repair has no progress bar to drop,
// and summary still prints the outputs that are not done.
const OPTION_ROW kQuiet = {"quiet", 'q', nullptr, "run", "no progress bar and no summary", nullptr};
// The second text carries on the sentence of the first, as it does in nearly every row that has
// one. It may begin with a comma, colon or semicolon, which must follow the first text directly,
// or with a bracket or a word, which needs a space. No row holds that space itself, so it has to
// come from whatever joins the two. Both halves must also read well when the first stands alone in
// --help.
const OPTION_ROW kVerbose = {"verbose", 'v', nullptr, "run", "print the codec's timing report at the end",
                             "(and FFmpeg's own messages as they come)"};
// Shared by encode, decode and repair. N counts from 0 and the default is the first track, so 0
// changes nothing and the third track is 2. repair's description names the option as well and has
// to follow if it is renamed.
const OPTION_ROW kAudioTrack = {"audio-track", 0, "N", "sound", "the file's Nth sound track (from 0; the first)",
                                nullptr};
// Only the text is shared, not a whole row, because the rows differ in what follows: encode adds
// that the file is the same for any N, decode adds nothing. By this default a machine with 8
// processors gets 8 threads and one with 32 gets 16. info and repair state the same limit of 16 in
// wordings of their own, so a new limit has to be changed in three places.
const char kThreadsHelp[] = "codec threads (default: the processors, at most 16)";

// A batch: the options of decode and encode that only batches have.
const OPTION_ROW kSkipExisting = {
    "skip-existing", 0, nullptr, "batches", "leave out every output that its fixity record confirms as complete",
    ", with the result the run that wrote it gave it in --log; the rest is converted. An output changed since "
    "its record fails, \"does not match its fixity record\", both hashes given (-y makes it again); one there "
    "without a record is kept (\"adopted\") when vexa verify finds it identical to its input with no damaged "
    "frame (decode), and is made again otherwise"};
// The result words here are also the vocabulary of vexa summary, which reads these logs: its
// description and exit status name the same words, so a new or renamed result has to be changed
// there too. earlier_result matters for that command: a line that says skipped does not tell
// whether the input was whole, so a file skipped after a damaged run can be told from one skipped
// after an ok run by this field alone.
const OPTION_ROW kLog = {"log", 0, "FILE", "batches", "add a JSON line for every file to FILE",
                         ": input, output, result (ok, repaired, damaged, adopted, failed, skipped, interrupted, "
                         "not_started), frames, repairs (frames repeated or left out), damage (decode: the input's "
                         "damaged frames and findings, as --report counts them), time in seconds, sha256, "
                         "earlier_result (of a file skipped as complete), note, error"};
// The default is the smaller of the threads and the files: 16 threads and 5 files give 5 jobs, 16
// threads and 40 files give 16. Because --threads is the total for the batch and not a number for
// each file, raising N gives every file fewer codec threads: 16 threads over 4 jobs are 4 each.
// The descriptions of encode and decode say the same with "their share of the processors".
const OPTION_ROW kJobs = {"jobs", 0, "N", "batches",
                          "files side by side (default: one a thread, as many as there are files)",
                          "; --threads is shared out between them"};
// With 10 inputs and N = 4, share 1 is inputs 1, 5 and 9, and share 3 is inputs 3 and 7; K = 4 is
// out of range. A job array with the ids 1 to 8 has minimum 1 and count 8, so task 1 is 0/8 and
// task 8 is 7/8. The shares cover every input once only if every batch sees the same list of
// names: a file added at the front while shards are still starting moves every later index by one.
const OPTION_ROW kShard = {"shard", 0, "K/N", "batches", "only the K-th of N shares of the inputs, K from 0 to N-1",
                           ": input i in the order of their names (from 0) is in share i mod N, so N batches (a "
                           "Slurm job array: K is $SLURM_ARRAY_TASK_ID minus $SLURM_ARRAY_TASK_MIN, N "
                           "$SLURM_ARRAY_TASK_COUNT) convert every input once"};
// What a batch does with its files, for both commands' descriptions.
#define VEXA_BATCH_WORDS(KIND)                                                                                  \
    "A finished output gets its fixity record beside it, NAME." KIND ".sha256 (sha256sum -c checks it), on the " \
    "disk before the output goes into place; an interrupted or killed file leaves nothing in its place, and "    \
    "the files' runs end with the batch. Each output is claimed by one batch while it is converted (a lock on "  \
    ".NAME." KIND ".claim): another batch into the same folder skips it. The batch ends with a table of the "    \
    "files on standard error (none with --quiet), and a line in --log for every input."

// ---------------------------------------------------------------------------

const COMMAND_MANUAL kEncode = {
    "encode",
    "vexa encode [INPUT] -o OUT.avi [options]\n"
    "vexa encode INPUT... | FOLDER -o DIR/ [options]",
    "compress a video, or the built-in test signal",

    "Compresses every frame of INPUT (any video FFmpeg reads; - for standard input) "
    "through the codec and writes a TQXn AVI file with the input's sound. Without "
    "INPUT it encodes the built-in test signal: colour bars with a moving box, the "
    "frame number in binary blocks, and line patterns that show a swapped field "
    "order at once.\n\n"
    "Interlaced pictures are never scaled across their fields: 480 and 486 lines "
    "are padded or cropped by whole line pairs, other sizes scaled field by field, "
    "and a field order other than the resolution's is corrected by moving the "
    "picture one line. The file keeps the input's frame rate (29.97 for NTSC, 25 "
    "for PAL when it has none); a variable rate is made constant by repeating or "
    "dropping frames. The sample aspect of the standard (ITU-R BT.601) is recorded. "
    "The file is written under a temporary name and put in place when complete.\n\n"
    "Several inputs, or a folder of them (its video files: .mkv, .mov, .mp4, .avi, ...), "
    "make a batch: each file goes to DIR/NAME.avi, a few files side by side with their "
    "share of the processors. A file that fails is reported and the batch goes on. " VEXA_BATCH_WORDS("avi"),
    {
        {"output", 'o', "OUT.avi", "output", "the file to write (- for standard output)", nullptr},
        kOverwrite,
        kNoOverwrite,
        {"resolution", 0, "NAME", "compression",
         "a display name such as \"20:1(PAL)\" or \"35:1p(NTSC)\", or a short name (\"20:1\", \"35:1p\")",
         "whose standard is --standard or that of the input's frame rate; \"list\" lists the 28 choices. The "
         "codec keeps it in its settings; without it the last one is used."},
        {"standard", 0, "ntsc|pal", "compression", "the standard of a short resolution name", nullptr},
        {"source-levels", 0, "video|computer", "compression",
         "whether the pictures the codec is handed have ITU-R 601 video levels",
         "(the configuration dialog's check box, kept in the codec's settings); vexa hands them over at the "
         "levels the box declares"},
        {"field-order", 0, "tff|bff|progressive", "pictures",
         "the input's field order, where it does not say or says it wrong", nullptr},
        {"pulldown", 0, nullptr, "pictures",
         "film at 23.976 or 24 frames/s to NTSC's 29.97 by 3:2 pulldown into fields",
         "(FFmpeg's telecine filter), the fields in the resolution's order (bottom first for NTSC, top first "
         "for PAL); the sound stays as it is"},
        {"interlace", 0, nullptr, "pictures",
         "progressive 59.94 or 50 frames/s to NTSC's or PAL's interlaced frames",
         ", the lines of each field from a frame of its own (FFmpeg's interlace filter), the fields in the "
         "resolution's order (bottom first for NTSC, top first for PAL); the sound stays as it is"},
        {"force-rate", 0, nullptr, "pictures", "keep a frame rate that does not fit the standard", nullptr},
        {"frames", 0, "N", "pictures", "at most N frames (test signal: 60 unless given)", nullptr},
        {"audio", 0, "pcm|copy|none", "sound", "the sound as 16-bit PCM (the default), as it is, or not at all",
         nullptr},
        kAudioTrack,
        kSkipExisting,
        kLog,
        kJobs,
        kShard,
        {"to", 0, "KIND", "batches", "the outputs' kind: avi, the only one encode writes", nullptr},
        {"threads", 0, "N", "run", kThreadsHelp, "; the file is the same for any N"},
        {"progress", 0, "FILE|-", "run", "key=value blocks of the progress for a program to read",
         "(frame=, fps=, bitrate=, total_size=, out_time=, speed=, progress=continue|end, as FFmpeg's "
         "-progress), every half second "
         "and at the end; in a batch each block names its file=, file_index= and file_count=, the last one the "
         "totals"},
        kNoPartial,
        kQuiet,
        kVerbose,
    },
    "0: OUT.avi holds every frame of INPUT, compressed, with its sound; in a batch, every file was written or "
    "is complete already. 1: an error (one line on standard error says what); in a batch, a file failed. 2: "
    "the command line is wrong. 130 or 143: interrupted.",
    "The built-in test signal, 60 frames, at 20:1 (NTSC):\n"
    "  vexa encode -o signal.avi --resolution \"20:1(NTSC)\"\n"
    "A folder of archive copies back to TQXn files for an editing system:\n"
    "  vexa encode archive/ -o tqxn/ --resolution 2:1\n",
};

// The fields are given by position, so their order must stay that of COMMAND_MANUAL. The table of
// output kinds is one paragraph: its lines begin with two spaces and end in a single newline,
// since an empty line inside would split it and a line without the spaces would make it filled
// text. The texts hold percent signs (frame%05d.png, "20 to 40 %"), so they must be printed as
// data, never as a printf format. Status 0 means less for one file than for a batch: a damaged
// capture decoded with repeated frames exits with 0 alone, but makes a batch exit with 1.
const COMMAND_MANUAL kDecode = {
    "decode",
    "vexa decode IN.avi -o OUT [options]\n"
    "vexa decode IN.avi... | FOLDER -o DIR/ [--to KIND] [options]",
    "decompress into PNG pictures, Y4M, FFV1, MP4 or AVI",

    "Decompresses the TQXn stream of IN.avi (- for standard input) through the "
    "codec and writes the frames, with the file's sound, as FFmpeg writes OUT's "
    "kind of file:\n\n"
    "  a folder, or a name with a number pattern   PNG pictures (frame%05d.png),\n"
    "                                              numbered by frame\n"
    "  .y4m                                        YUV4MPEG, 4:4:4\n"
    "  .mkv                                        FFV1 in Matroska: the codec's RGB\n"
    "                                              pictures bit for bit (bgr0)\n"
    "  .mp4                                        H.264 4:2:0 and AAC sound\n"
    "  .avi                                        uncompressed 24-bit RGB in AVI\n"
    "  .framemd5, .framecrc                        FFmpeg's list of an MD5 or CRC of\n"
    "                                              every frame's pictures and sound,\n"
    "                                              the hashes of the .mkv copy's frames\n"
    "  -                                           standard output, with -f\n\n"
    "The output carries the resolution's field order, the ITU-R BT.601 sample "
    "aspect and BT.601 colour with the range of its samples. Sound is copied where "
    "the container takes it and converted otherwise; pictures and YUV4MPEG hold "
    "none (--audio-out writes it apart). Every frame keeps its place on the file's "
    "timeline (every index entry, or without an index every chunk found): a drop "
    "frame (a zero-length chunk) is the frame before it again, named with its "
    "number on standard error; every frame's layout is checked first, and its "
    "coded data by the codec's decode of it; one that cannot be read, is damaged "
    "or has corrupt coded data is reported with its number on standard "
    "error and handled as --on-error says; sound that cannot be read is silence "
    "of its length. The summary counts them and names a cut or unindexed file "
    "(vexadec and the VLC module name the same damage with the same lines). The "
    "output is written under a temporary name and put in place when complete.\n\n"
    "Several inputs, or a folder of them (its .avi files), make a batch: each file goes to DIR/NAME.mkv "
    "(another kind with --to), a few files side by side with their share of the processors. A file that "
    "fails is reported and the batch goes on. " VEXA_BATCH_WORDS("mkv"),
    {
        {"output", 'o', "OUT", "output", "where to write", nullptr},
        kOverwrite,
        kNoOverwrite,
        {"format", 'f', "NAME", "output", "FFmpeg's container (avi, matroska, yuv4mpegpipe, ...)",
         "where OUT's name does not say it"},
        {"codec", 0, "NAME", "pictures", "FFmpeg's video encoder to use instead (ffv1, png, ...)", nullptr},
        {"pix-fmt", 0, "NAME", "pictures", "the encoder's pixel format (yuv422p, yuv420p, bgr0, ...)",
         "; yuv422p makes the .mkv copy some 20 to 40 % smaller and holds the fields' own 4:2:2 samples, "
         "not the codec's RGB: vexa verify, reading it through FFmpeg's conversion, measured its pictures "
         "against the codec's RGB (300 frames of 20:1(NTSC)) at a PSNR of 46.0 dB, 12 levels off at most, on "
         "grainy moving colour; 38.4 dB, 66 levels, on the built-in test signal; 37.3 dB, 57 levels, on SMPTE "
         "75 % colour bars; 32.5 dB, 76 levels, on 100 % colour bars; 32.4 dB, 109 levels, on FFmpeg's "
         "testsrc2 (saturated colour edges)"},
        {"levels", 0, "video|computer", "pictures",
         "keep the codec's video levels (16-235, the default), or expand them to full range",
         "for computer viewing"},
        {"audio-out", 0, "FILE", "sound", "also write the sound to FILE (.wav: PCM as stored)", nullptr},
        kAudioTrack,
        {"no-audio", 0, nullptr, "sound", "leave the sound out", nullptr},
        {"start", 0, "N", "frames and damage", "begin with frame N (frames count from 0)", nullptr},
        {"frames", 0, "N", "frames and damage", "at most N frames; the sound is cut with them", nullptr},
        {"on-error", 0, "repeat|skip|stop", "frames and damage",
         "what takes a damaged frame's place: the last good frame (the default), nothing, or the end",
         "repeat: the last good frame in place of a damaged one (damaged frames at the start take the first "
         "good one); skip: leave it out (the frames after it keep their times and the sound stays whole: a gap "
         "in .mkv and .mp4, a drop frame in .avi; YUV4MPEG has no times); stop: stop there with an error, "
         "keeping what was written, its sound cut at the end of its last picture"},
        {"report", 0, "FILE.json", "frames and damage",
         "also write every frame that was not whole, with the reason and what was done",
         ", and the file's faults"},
        {"to", 0, "KIND", "batches", "the outputs' kind: mkv (the default), y4m, avi, framemd5, ...",
         "; the outputs' names end in it"},
        kSkipExisting,
        kLog,
        kJobs,
        kShard,
        {"threads", 0, "N", "run", kThreadsHelp, nullptr},
        {"progress", 0, "FILE|-", "run", "key=value blocks of the progress for a program to read",
         "(frame=, fps=, bitrate=, total_size=, out_time=, dup_frames=, drop_frames=, speed=, "
         "progress=continue|end, as FFmpeg's "
         "-progress), every half second and at the end; in a batch each block names its file=, file_index= and "
         "file_count=, the last one the totals of the outputs written"},
        kNoPartial,
        kQuiet,
        kVerbose,
    },
    "0: OUT holds a picture for every frame of the timeline from --start on (but those --on-error skip left "
    "out, counted in the summary), in order, with the sound whole and in sync. It does not say that IN was "
    "whole: the summary and --report do (vexa info exits with 0 only for a whole file). 1: no frame could be "
    "decoded, --on-error stop met a damaged frame, or an error. 2: the command line is wrong. 130 or 143: "
    "interrupted.\n\n"
    "A batch exits with 0 when every file was written, or is complete already, and every input is whole as "
    "vexa info judges it; with 1 when a file failed or was damaged (the table and the log say which, and "
    "what).",
    "The lossless archive copy of a capture, FFV1 of the codec's pictures and the sound as stored:\n"
    "  vexa decode capture.avi -o archive.mkv\n"
    "Pictures for an editor, the sound beside them:\n"
    "  vexa decode capture.avi -o frames/ --audio-out sound.wav\n"
    "Every capture of a folder, logged, and again later for what is not done:\n"
    "  vexa decode tapes/ -o archive/ --log archive/run.jsonl --skip-existing\n"
    "The damage of a capture, frame by frame, as JSON:\n"
    "  vexa decode capture.avi -o archive.mkv --report damage.json\n",
};

// Status 0 is the strictest promise of a whole file among the commands, and decode's batches refer
// to it ("whole as vexa info judges it"), so a change to what counts as whole changes their exit
// status too. A drop frame the capture wrote is no fault, while an index that misses a video chunk
// is one, even with every frame intact. With --checksum, a file that is not TQXn still exits with
// 1 after its checksum was printed, so a script that wants the checksum must read the output and
// not go by the status. The threads row is written out because its wording differs from
// kThreadsHelp.
const COMMAND_MANUAL kInfo = {
    "info",
    "vexa info IN.avi [--list] [--json] [--checksum md5|sha256|...] [--threads N]",
    "the streams, the format block and a check of the frames",

    "Shows a TQXn file: every stream it holds, the format block of its TQXn stream "
    "field by field, whether the codec takes that stream, the resolution with its "
    "field order and sample aspect, frame count and rate, the field sizes, the "
    "file's size and each stream's duration (from its packets), and a "
    "check of every frame: its layout (both copies of each field size, field 2 where "
    "field 1 says, the end marker), then the codec's own decode of it, which finds "
    "coded data inside the fields that is corrupt (invalid codes, data that ends "
    "early or runs past its field, a wrong marker); with a summary of the damaged "
    "frames and of what is wrong with the file as a whole. \"Checked:\" says what "
    "was checked (the layout alone when the codec does not take the stream).\n\n"
    "A file whose headers cannot be read (its header list zeroed, or carved out of "
    "a disk from inside a capture) is named so, with the frames its bytes still "
    "hold and that vexa repair can rebuild the stream from them.\n\n"
    "With --checksum any file gets its checksum and size, a TQXn stream or not "
    "(the archive copy .mkv, a text file); one that is not a TQXn stream exits "
    "with 1 after them (with --json, its streams and their durations too). With "
    "--json the answer is one JSON object whatever happens: where the report "
    "could not be made, \"error\" names why (null otherwise), what could not be "
    "known is null, and the exit status is the one the run has without --json.",
    {
        {"list", 'l', nullptr, "output", "one line per frame: length, field sizes, state", nullptr},
        {"json", 0, nullptr, "output", "everything as one JSON object, in a stable shape", nullptr},
        {"checksum", 0, "NAME", "output", "also a checksum of the whole file by one of FFmpeg's hashes",
         ": md5, sha160 (SHA-1), sha256, sha512, crc32, ..."},
        {"threads", 0, "N", "run", "codec threads that decode the frames (default: the processors, at most 16)",
         nullptr},
    },
    "0 promises a whole file: the codec takes the stream, the format block "
    "fits its frames, every frame of the timeline is there and intact (its layout "
    "whole and the codec's decode of it without a fault) or is a drop "
    "frame the capture wrote (a zero-length chunk, or an index entry naming the "
    "chunk before it again; counted), the index can be used, the header counts the "
    "frames the file holds, no chunk is cut short, no stretch of the file is lost, "
    "the index names every video chunk and no sound is missing. "
    "1: anything else, each fault named in \"problems\", or a file that cannot be read. 2: the command line "
    "is wrong.",
    "Whether a capture is whole, and its SHA-256, for a script:\n"
    "  vexa info capture.avi --json --checksum sha256\n",
};

// The exit status has four values, and a script must not take every nonzero one for a difference:
// 3 says the two are identical but one has damaged frames, and 2 covers an unreadable file as well
// as a wrong command line. --skip-existing of decode adopts an output without a record when this
// comparison finds it identical with no damaged frame, which is status 0 and not 3. --show
// shortens the list of differing frames, not the comparison: with 12 differing frames and the
// default of 5, the first 5 are listed. The figures in decode's pix-fmt row were measured with
// this command.
const COMMAND_MANUAL kVerify = {
    "verify",
    "vexa verify A B [--json] [--show N] [--no-audio]",
    "whether two files hold the same pictures and sound",

    "Decodes both files, a TQXn AVI through the codec as decode does, any other "
    "through FFmpeg, and compares them picture by picture and sample by sample: "
    "picture size, frame count, frame rate and each frame's time, field order, "
    "sound rate, channels, start and every sample.\n\n"
    "Where one file is TQXn the "
    "pictures are compared in the codec's 24-bit RGB; the other file's pictures "
    "are brought to it by FFmpeg's scaler, which is exact for 8-bit RGB (bgr0, "
    "rgb24, gbrp, ...) and is said not to be for YUV. Two other files of 8-bit "
    "RGB are compared in the same RGB; two of the same YUV format as decoded, "
    "sample by sample.\n\n"
    "What differs is listed: the first frames that differ with how many pixels, "
    "the largest difference and the PSNR, a frame one file lacks or repeats, the "
    "first sample that differs and a sound that is only shifted, and the PSNR "
    "over all frames. What each file says of its pictures is compared too: a "
    "sample aspect or a colour range tag that differs makes the files differ even "
    "where every sample is the same (\"colour range: video in A, full in B; the "
    "samples are equal\"), since players show them differently.\n\n"
    "Damaged TQXn frames are compared as decode writes them by default, the frame "
    "before repeated; a drop frame of the capture is the frame before as the file "
    "means it, and no damage. Every frame that is not whole in a TQXn file is "
    "named, against the other file's frame of the same place: \"frame 4: a drop "
    "frame in B where A's frame could not be read (...)\", \"frame 6: A's bytes "
    "kept in B, damaged in both (...)\" (what vexa repair made of a capture).",
    {
        {"json", 0, nullptr, "output", "the findings as one JSON object", nullptr},
        {"show", 0, "N", "output", "list the first N frames that differ (default 5)", nullptr},
        {"no-audio", 0, nullptr, "comparison", "compare the pictures alone", nullptr},
    },
    "0: identical (drop frames included). 1: not identical (pictures, sound, timing, or what the files say of "
    "them). 2: a file could not be read or the command line is wrong. 3: identical, but A or B has damaged "
    "frames.",
    "Whether the archive copy holds the capture's pictures and sound exactly:\n"
    "  vexa verify capture.avi archive.mkv\n",
};

// Takes one input, so it has none of the batch rows. --drop-damaged and --keep-damaged move the
// limit of the default from either side. By default a damaged frame the codec still decodes keeps
// its bytes, and one it decodes nothing of becomes a drop frame. The first option makes both drop
// frames; the second keeps both, as long as there are bytes to keep. --audio matters when the
// headers are gone: pcm_s16le:48000:2 is 16-bit PCM at 48000 Hz in two channels, and without it
// that file's sound chunks are left out. The report has the shape of decode's, so the two change
// together.
const COMMAND_MANUAL kRepair = {
    "repair",
    "vexa repair IN.avi -o OUT.avi [options]",
    "salvage a damaged, cut or unindexed capture, frames as they are",

    "Salvages a TQXn capture that is damaged, cut short or has no index (a capture "
    "that crashed or was stopped, or vexa's own leftover .NAME.partial-XXXXXX) "
    "without re-encoding it: OUT.avi is a new, indexed AVI (OpenDML past 1 GiB) whose "
    "video chunks are IN.avi's compressed frames byte for byte, with its format "
    "block, and whose sound chunks are those of IN.avi's sound track (the first, "
    "or --audio-track N) as they are: PCM or any other sound FFmpeg's AVI muxer "
    "takes.\n\n"
    "Every frame keeps its place: the capture's drop frames stay drop frames; every "
    "other frame is checked (its layout, then the codec's decode of it), and a "
    "damaged one keeps its bytes as long as the codec still decodes a picture from "
    "them (vexa decode and the players handle it frame by frame); only a frame that "
    "cannot be read at all becomes a drop frame (players show the frame before it "
    "again), so the timeline and the sound's sync survive. PCM sound that cannot be "
    "read becomes silence of its length. The header's counts and sizes are those of "
    "what was salvaged. Every change is one line on standard error; the summary "
    "counts them.\n\n"
    "Before OUT.avi goes into place it is read back and checked against IN.avi: "
    "every frame kept stands in its place byte for byte as IN.avi holds it, every "
    "frame made a drop frame is one, and the sound is exactly IN.avi's readable "
    "sound with the silence reported. Where that does not hold, nothing is written.\n\n"
    "A capture whose headers are gone (its header list zeroed, or a file carved out "
    "of a disk from inside a capture) has its stream rebuilt from its frames: each "
    "JPEG field names its resolution and video standard and gives its size, a "
    "\"1:1\" frame is known by its size and end marks, the frame rate follows from "
    "the standard; the frames are taken in file order, the sound chunks kept when "
    "--audio gives their format.",
    {
        {"output", 'o', "OUT.avi", "output", "the file to write (never IN.avi)", nullptr},
        kOverwrite,
        kNoOverwrite,
        {"report", 0, "FILE.json", "output",
         "also write every frame that is not whole, with the reason and what was done",
         ", and the file's faults, as JSON (the shape of decode --report)"},
        {"drop-damaged", 0, nullptr, "frames", "make every damaged frame a drop frame",
         ", even one the codec still decodes a picture from"},
        {"keep-damaged", 0, nullptr, "frames", "keep the bytes of every damaged frame that has any",
         ", even one the codec decodes nothing of (a chunk under another name than the index gives it is kept "
         "as the video stream's)"},
        kAudioTrack,
        {"audio", 0, "CODEC:RATE:CHANNELS", "sound", "the sound's format where the file's headers are gone",
         "(a PCM kind: pcm_s16le:48000:2); without it such a file's sound chunks are left out"},
        {"no-audio", 0, nullptr, "sound", "leave the sound out", nullptr},
        {"threads", 0, "N", "run", "codec threads that check the frames (default: the processors, at most 16)",
         nullptr},
        {"quiet", 'q', nullptr, "run", "no summary", nullptr},
    },
    "0: OUT.avi was written (the lines say what was changed and which damaged frames it keeps). 1: not one "
    "whole frame could be salvaged, the check against IN.avi failed (nothing is written), or an error. 2: "
    "the command line is wrong.",
    "A capture that crashed, salvaged with its damage as JSON:\n"
    "  vexa repair crashed.avi -o salvaged.avi --report salvaged.json\n"
    "A capture carved out of a disk, its headers gone, with 16-bit stereo sound:\n"
    "  vexa repair carved.avi -o rebuilt.avi --audio pcm_s16le:48000:2\n",
};

// The rule for picking a line favours success over recency: an output logged as ok and later as
// failed is shown by its ok line, and one logged as failed and then ok by the ok line too. An
// output that never got there is shown by its last line. Status 0 also asks for a whole input, so
// an output that was written from a damaged capture gives 1 although its file exists. The result
// words must stay those of kLog, whose lines this command reads.
const COMMAND_MANUAL kSummary = {
    "summary",
    "vexa summary LOG... [--quiet]",
    "the run logs of batches (shards, resumes) as one table",

    "Reads the run logs of several batches (the --log of each shard of a migration, or of a batch and its "
    "resumes) and prints one table on standard error: every output with its last line that says it is there "
    "and recorded (written, adopted, or skipped as complete with its earlier result), else its last line. An "
    "output written more than once is named.",
    {
        {"quiet", 'q', nullptr, "output", "only the rows of outputs that are not done", nullptr},
    },
    "0: every output is there and recorded, from a whole input (ok, repaired, adopted, or skipped as complete "
    "from one). 1: one is not (failed, damaged, interrupted, not started, or being written by another run that "
    "has not logged it). 2: a log cannot be read, or the command line is wrong.",
    "The shards of a migration over a cluster, when the job array is done:\n"
    "  vexa summary archive/logs/*.jsonl\n",
};

// The command has no options of its own, so its vector is empty; --help and --help-all come from
// HelpOptions(). exitStatus is null here, so code that prints a record has to test it before
// making a std::string of it. The doubled backslashes in the example put a backslash and an n into
// the text, for the shell's printf to turn into line ends; roff takes a backslash as its escape
// character, so the man page needs it escaped once more. The example picks the standard and the
// scan type before the resolution and ends with Close, which keeps the settings.
const COMMAND_MANUAL kConfigure = {
    "configure",
    "vexa configure",
    "the codec's configuration dialog, on the terminal",

    "Shows the codec's configuration dialog on the terminal: the standard, the scan "
    "type, the resolution that compression produces, the check box \"Source has "
    "ITU-R 601 video levels\", and the codec's report lines. Type a control's id or "
    "its text to click it (\"PAL\", \"Progressive\", \"1030\"), a list entry to select "
    "it (\"20:1\"), \"enter\" or \"escape\". Close keeps the settings, Escape leaves. "
    "Actions may also come from a pipe, one a line.",
    {},
    nullptr,
    "Choose 28:1 progressive for NTSC from a script:\n"
    "  printf 'NTSC\\nProgressive\\n28:1\\nClose\\n' | vexa configure\n",
};

// The barest record: no options, and both exitStatus and examples are null, so whoever prints a
// record must be ready to leave out either section, heading included. The description is a single
// paragraph, so --help and --help-all have the same text to show for it.
const COMMAND_MANUAL kAbout = {
    "about",
    "vexa about",
    "the codec's information dialog",
    "Shows the codec's information dialog on the terminal; \"OK\" closes it.",
    {},
    nullptr,
    nullptr,
};

// The rows for the resolution and the standard are written out and not shared with encode, because
// they stand under another heading, "signal" in place of "compression". The test signal is 30
// frames long here and 60 in encode. Status 0 speaks of the frames' places alone: a low PSNR is
// printed but is not named as an error. In the example the name holds its standard, so --standard
// is not needed; "2:1" with --standard pal names the same choice. The quotes are there for the
// shell, to which bare parentheses are syntax.
const COMMAND_MANUAL kDemo = {
    "demo",
    "vexa demo [options]",
    "encode the test signal, decode it, print the PSNR",

    "Encodes the built-in test signal through the codec into a TQXn AVI file, "
    "decodes it back through the codec, and prints what came out: the format, the "
    "sizes, whether every frame came back in its place, and the PSNR against the "
    "signal. The file and the first decoded picture are left in a folder.",
    {
        {"resolution", 0, "NAME", "signal", "as for vexa encode (default: the codec's current one)", nullptr},
        {"standard", 0, "ntsc|pal", "signal", "the standard of a short resolution name", nullptr},
        {"frames", 0, "N", "signal", "frames to encode (30)", nullptr},
        {"keep", 0, "DIR", "output", "the folder for the files (default: a new one in /tmp)", nullptr},
    },
    "0: every frame came back in its place. 1: an error.",
    "The codec at 2:1 (PAL), the files kept:\n"
    "  vexa demo --resolution \"2:1(PAL)\" --keep demo/\n",
};

}  // namespace

// The records sit in an unnamed namespace, so this list is their way out of the file: a new
// command is unknown to the help, the parser and the man page until its address is added here. The
// pointers stay valid and unchanged for the whole run, so callers may keep them. The records'
// option vectors are filled while the program starts, so call this from main on and not from the
// initialiser of a global in another file, which may run before them.
const std::vector<const COMMAND_MANUAL*>& CommandManuals() {
    // Built once, at the first call; since C++11 the language makes that safe when several threads
    // call at the same time. It holds addresses, so no record or option table is copied. The order
    // is the one vexa --help lists, which makes the place of a new entry a choice that users see.
    static const std::vector<const COMMAND_MANUAL*> manuals = {&kEncode, &kDecode, &kInfo,      &kVerify,
                                                               &kRepair, &kSummary, &kConfigure, &kAbout, &kDemo};
    // A reference to the static list, so a call costs no copy and the result outlives it.
    return manuals;
}

// Holds the phrase that says what the program does, not the word vexa. It is written like the
// commands' summaries, in lower case and without a full stop, so it can follow a name on the same
// line. This constant and the ones below stand outside the unnamed namespace, but a const at
// namespace scope is still private to its file in C++ unless an earlier declaration says extern;
// another file can use them only if a header included above declares them so, with the same type.
const char kProgramName[] = "convert video to and from TQXn AVI files";

// Three paragraphs under the same rules as a command's description: an empty line separates them,
// and no line begins with two spaces, so each is filled to the width of the output and the breaks
// between the literals here do not show. The pieces are joined without anything between them, so
// each must end in its own space where a word follows. VEXA_CODEC_LIBRARY is explained in
// kManualTrailer as well, and the two have to agree.
const char kProgramDescription[] =
    "Converts video to and from TQXn AVI files through the Vexa AVI Codec.\n\n"
    "vexa COMMAND --help tells more, vexa COMMAND --help-all all. The codec library is found next to vexa's "
    "build or in the installed library folder; VEXA_CODEC_LIBRARY names another. vexa --version prints the "
    "codec's version.\n\n"
    "vexa loads libvexacodec.so and drives it through DriverProc alone, as a Video for Windows host does; "
    "FFmpeg's libraries read and write every other format. Errors end with one line on standard error.";

// 130 and 143 follow the shell's habit of 128 plus the signal's number: SIGINT is 2 and SIGTERM is
// 15. Every command is bound by the first half, so none may give 2 a meaning that a script could
// take for success; verify and summary also use it for a file they cannot read. The commands' own
// exitStatus texts must not contradict this one.
const char kProgramExitStatus[] =
    "Every command exits with 2 for a command line that is wrong; one that writes files exits with 130 or "
    "143 when SIGINT or SIGTERM stopped it. What 0 and the other codes promise is each command's own.";

// Finished roff, unlike the texts above: it has to be written as it is, without filling or
// escaping. Every line ends in a newline because roff knows a request by the dot at the start of a
// line. After .TP the next line is the term and the lines after it its indented text. .BR sets its
// arguments in turn bold and roman with no space between, so the closing bracket touches the
// library's name. A doubled backslash here is one in the page: \fI and \fR switch to italic and
// back, and \- is a plain minus. It opens with ENVIRONMENT, so it belongs after EXAMPLES.
const char kManualTrailer[] =
    ".SH ENVIRONMENT\n"
    ".TP\n"
    ".B VEXA_CODEC_LIBRARY\n"
    "The codec library to load (a path to\n"
    ".BR libvexacodec.so.2 ),\n"
    "in place of the one in the library folder beside vexa's own folder.\n"
    ".TP\n"
    ".B XDG_CONFIG_HOME\n"
    "The folder that holds the codec's settings folder,\n"
    ".I vexa\n"
    "(\\fI~/.config\\fR when unset).\n"
    ".SH FILES\n"
    ".TP\n"
    ".I $XDG_CONFIG_HOME/vexa/codec\\-settings.reg\n"
    "The codec's settings (\\fI~/.config/vexa/codec\\-settings.reg\\fR when\n"
    ".B XDG_CONFIG_HOME\n"
    "is unset), in the form of a registry export: what\n"
    ".B vexa configure\n"
    "and every other host of the codec change through its configuration dialog.\n"
    "The file is always replaced whole; a damaged file reads as missing values.\n"
    ".TP\n"
    ".I /usr/lib/<arch>/libvexacodec.so.2\n"
    "The codec library vexa loads (package\n"
    ".BR libvexacodec2 ).\n"
    ".SH \"SEE ALSO\"\n"
    ".BR ffmpeg (1),\n"
    ".BR ffprobe (1),\n"
    ".BR gst\\-play\\-1.0 (1),\n"
    ".BR gst\\-inspect\\-1.0 (1),\n"
    ".BR vlc (1).\n"
    ".PP\n"
    "The README of the Vexa AVI Codec,\n"
    ".IR /usr/share/doc/vexa/README.md.gz .\n";
