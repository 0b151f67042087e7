// The reader's working state for one read call: how far the current line and paragraph have
// come. It lives on the stack of VwStreamRead and is never saved; every call builds it afresh
// as at the start of a paragraph.
#pragma once

#include <cstdint>

namespace ruzur {

constexpr int kDotLetterCapacity = 4;

// What the line reported last: nothing yet, a character code (1 to 255), a tab or a soft
// hyphen.
constexpr int16_t kReportedNothing = 0;
constexpr int16_t kReportedSpecial = 256; // a tab
constexpr int16_t kReportedSoftHyphen = 257;

struct LineState {
    // Paragraph: kept from line to line within the call.
    uint8_t paragraphStart;  // the line being read is the first line of a paragraph
    int16_t firstLineIndent; // leading blank columns of the paragraph's first line
    // A wrapped line ended right after a word: the next character reported, if it is no
    // blank, gets one before it. A paragraph end clears it, so it never outlives a call.
    uint8_t joinBlank;
    // A wrapped line ended in a soft hyphen: the word goes on on the next line, so the blanks
    // typed before its first character there are no word boundary and are not reported.
    uint8_t dropBlanks;

    // Line: reset at every line start.
    int16_t lineIndent;      // leading blank columns of the current line
    int16_t lineColumns;     // columns the line has taken so far
    uint8_t inLeadingBlanks; // nothing but leading blanks (and codes that keep them) so far
    uint8_t dotAllowed;      // a '.' now makes the line a dot line
    uint8_t inDotLine;       // the line is a dot-command line: its content is not reported
    uint8_t dotLetters[kDotLetterCapacity]; // bytes after the '.', folded to upper case
    int16_t dotLetterCount;
    uint8_t dotCommandDone;     // the dot-command interpreter has seen this line
    uint8_t attrFlagsBeforeDot; // attrFlags set aside while the interpreter's line is read
    uint8_t dotToggled;         // attributes toggled after that, as bits of attrFlags
    uint8_t dotReported;        // their states as last reported
    uint8_t alignmentRequest;   // a type-9 sequence with kind '!' was read on this line
    uint8_t lineOpen;           // cleared by whatever ends the line
    uint8_t noteEnded;          // the line was closed by the end of a note
    uint8_t marginsChanged;     // the line's ruler left the margins other than they were
    int16_t lastReport;         // kReportedNothing, a character code or a special
    int16_t reportBefore;       // where lastReport is a hyphen: what was reported before it

    // The soft spaces of a run inside the line still to come, and whether they stand between
    // two words and are reported as blanks.
    int32_t softRunLeft;
    uint8_t softRunBlanks;

    // Ordinary text is reported straight from the fetch loop while this is set: the leading
    // blanks are over, the line is no dot line and no note is being read.
    uint8_t plainText;

    // The extended sequence being handled.
    int32_t seqRemaining; // bytes after the type byte still to be skipped
    uint32_t seqResume;   // where the skip starts
};

// What a stage tells the read loop.
enum class Flow : uint8_t {
    kGoOn, // keep reading
    kStop, // the read call returns 0 now
};

} // namespace ruzur
