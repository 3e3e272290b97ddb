// What vexa verify reports: the facts of both files that differ, what the
// comparisons found, as lines of text or one JSON object.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "tools/vexa/verify_compare.h"
#include "tools/vexa/verify_sides.h"

// A frame that is not whole in A or B (a TQXn file), and how the two files
// differ there: "frame 4: a drop frame in B where A's frame could not be read
// (...)". a and b name each file's frame: "whole", a damage kind's name,
// "none" past the file's end, empty for a file that is not TQXn.
struct FRAME_EXPLANATION {
    long frame = 0;
    std::string a, b;
    bool sameBytes = false;  // damaged in both, the same bytes
    std::string line;
};

struct VERIFY_FINDINGS {
    std::vector<std::string> differences;  // each makes the files not identical
    std::vector<std::string> notes;        // what is worth knowing but is no difference
    bool sameSize = false;
    bool compareSound = false;  // both have sound of the same rate and channels
    PICTURE_FORM form = PICTURE_FORM_CODEC_RGB;
    bool exact = true;          // both files' pictures come into the form unchanged
    long startShift = 0;        // samples B's sound starts later than A's
    bool identical = false;
    bool damaged = false;
    // The samples of every picture are the same as stored, whatever their
    // range tags say (known only where they can be compared so).
    bool samplesEqual = false;
    std::vector<FRAME_EXPLANATION> frames;
};

// What the two files say of themselves: picture size, frame rate, field
// order, sound. Decides whether the sound is compared.
void CompareFacts(const SIDE_FACTS& a, const SIDE_FACTS& b, VERIFY_FINDINGS& findings);
// The form the pictures of both files are compared in.
PICTURE_FORM ChooseForm(const SIDE_FACTS& a, const SIDE_FACTS& b);
// Adds what the comparisons found and decides whether the files are
// identical.
void CollectFindings(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                     const SoundComparison& samples, VERIFY_FINDINGS& findings);
void PrintReport(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                 const SoundComparison& samples, const VERIFY_FINDINGS& findings, FILE* out);
std::string ReportJson(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                       const SoundComparison& samples, const VERIFY_FINDINGS& findings);
