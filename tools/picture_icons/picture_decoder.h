#pragma once
// Pictures decoded by the picture decoder, a process of its own: whatever the picture library
// does with a hostile picture (a renderer that takes minutes, a loader that allocates
// gigabytes or crashes), it does there, under a CPU limit per picture and a memory limit, and
// the tool gets a reason back and goes on. The threads that decode share a few decoders
// (PICTURE_DECODERS, whose memory together is bounded), each started with posix_spawn on first
// use (no fork in a process with threads), kept for the next pictures, and started afresh
// after one was ended.

#include <cstdint>
#include <span>
#include <string>

#include "tools/picture_icons/picture_loader.h"

// Where the decoder is: beside the running program's own file (program_file.h, never argument 0
// or PATH) as the install lays it out, so that an installed tree, a staged one and the build tree
// each find their own; else where the install puts it. Called by main before any thread starts.
void picture_decoder_find();
// The same beside a tool's file given absolute (for a program that is not one of the tools).
void picture_decoder_find_beside(const std::string& file);

// The decoder program picture_decoder_decode starts.
const std::string& picture_decoder_path();

// Starts a decoder for pictures of a box of `size` now, unless one runs, so that its start-up
// overlaps what the tool does before its first picture. A failure to start is left for that
// picture to report.
void picture_decoder_start(int size);

// Lets the idle decoders go when the tool has no more pictures for them: they exit while
// the tool goes on, and a later picture starts a fresh one.
void picture_decoder_let_go();

PictureResult picture_decoder_decode(std::span<const std::uint8_t> bytes,
                                     const PictureRequest& request, RgbaPicture& out);

// The lean way, for a tool that has started no thread and starts none until the picture is
// finished (iconfrom, which decodes one or two pictures a run): a PNG at its own size
// (picture_png_takes) is decoded by libpng in a child forked from the tool without exec, under
// the decoder program's limits, which replies as the decoder program does. Its crash, its
// limits and its stalls are reported as the decoder program's; a PNG it refuses or fails on
// goes to the decoder program, as any other picture does, which this starts at once. The
// child costs a fork, where the decoder program costs an exec and the dynamic loading of the
// picture library's fifteen or so libraries, more than the rest of the tool's run. Not for a
// process with threads (deskbake): fork copies the calling thread only, so a lock another
// thread held at that moment (malloc's, stdio's) would stay held in the child for ever.
//
// Begins decoding `bytes`, which stay unchanged until the picture is finished. A picture begun
// and never finished is ended by the next one begun, or when the tool ends.
void picture_decoder_begin_unthreaded(std::span<const std::uint8_t> bytes,
                                      const PictureRequest& request);
// The picture begun, with the same bytes and request: the results of picture_decoder_decode.
PictureResult picture_decoder_finish_unthreaded(std::span<const std::uint8_t> bytes,
                                                const PictureRequest& request, RgbaPicture& out);
