#pragma once
// How long a file plays. Most containers state their length exactly, in a
// header or an index, and a file that holds all of it plays that long. Some
// do not: FFmpeg then guesses the length from the file's size and the bit
// rate of its first frames (raw AAC, an MP3 without its Xing header: minutes
// for seconds of sound whose rate grows after a quiet start), or has none at
// all (a Matroska file written through a pipe, as a live or streamed
// recording is). There, and where a file ends before the length it states,
// the length is learned from the file itself. The import, the composition's
// probe, the export's check and the waveform all take it from here, so a
// clip of the whole of a freshly imported file is what every one of them
// reads.
#include "media/FileIdentity.h"
#include "media/InputFile.h"

namespace brim::media {

// Whether the container states the file's length exactly (from its header or
// index), rather than a guess or nothing.
bool statesItsLength(const InputFile& file);

// The length of the file as it plays, in seconds from its start, from `file`
// as it was opened (its reading position moves):
//  - the length stated, where the file holds all of it: nothing is read of
//    a whole MPEG-4, QuickTime or Matroska file (their index or header says
//    how many bytes they have), a look at the packets near the stated end of
//    others;
//  - where the file states no length, or only a guess: where the packets of
//    its tracks end, every packet read (not decoded) from the start, and
//    where its tracks still decode near there (a last frame cut in half
//    reads as a packet like any other);
//  - where the file ends before that, in damage or cut off: where every
//    track that reaches the damage still decodes, decoded near the end (a
//    track that ended cleanly before it keeps its own end).
// Remembered for `version` (the file as the caller took it before opening)
// while the file holds the same bytes. NaN when nothing is known.
double heldLength(InputFile& file, const FileVersion& version);
// The same for the file of `version`, opened for it when it is not
// remembered; NaN when the file no longer holds those bytes or does not open.
double heldLength(const FileVersion& version);

// The length a reader takes for `file`: the container's, where it states it
// exactly (a file found short there is told by its decoders as they reach
// the cut), else the length held (remembered per version; a reader opened
// without one reads the file again for it).
double readerLength(const InputFile& file);

}  // namespace brim::media
