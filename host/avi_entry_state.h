// What an index entry finds where it places its chunk (the reader's own).
#pragma once

enum AVI_ENTRY_STATE {
    ENTRY_LANDS,      // a chunk of the entry's stream and size
    ENTRY_ZERO_NAME,  // a chunk of the entry's size whose name alone was zeroed
    ENTRY_RENAMED,    // a chunk of the entry's size under another name
    ENTRY_PLACED,     // a chunk the index does not name, taking this entry's place
    ENTRY_NOTHING,    // no chunk of that size there
    ENTRY_OUTSIDE,    // the chunk would lie outside the file
    ENTRY_EMPTY,      // a zero-length entry: a drop frame
    ENTRY_SAME,       // the chunk of the video entry before, named again
};
