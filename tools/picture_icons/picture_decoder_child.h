#pragma once
// What runs inside a picture decoder, the decoder program and a child forked by a tool alike
// (picture_decoder.h): the limits it decodes under and the reply it sends back
// (picture_decoder_protocol.h).

#include <cstddef>
#include <cstdint>

#include "tools/picture_icons/picture_loader.h"

// Puts this process under the memory limit of `bytes` (picture_decoder_memory for the box), a
// lower limit it was given staying, and gives SIGPROF its default action for the CPU limit.
// Called once, before the first picture.
void picture_decoder_limit(std::uint64_t bytes);

// The CPU time this process may spend from now on before SIGPROF ends it; 0 for no limit.
void picture_decoder_cpu_limit(int seconds);

// What the tool is told when a decoder with the memory limit of `bytes` cannot have the memory a
// picture asks for.
PictureResult picture_decoder_out_of_memory(std::uint64_t bytes);

// Sends the reply for one picture over the socket; false if it could not be sent.
bool picture_decoder_reply(int socket, const PictureResult& result, const RgbaPicture& picture);
