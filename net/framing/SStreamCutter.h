#pragma once
// Cutting a connection's receive stream into frames. The connection has one
// receive outstanding into one 2048-byte SLargePacket; after a receive of k
// bytes, CutReceived hands every complete frame to the sink in order and
// leaves the context ready for the next receive. A buffer that ends exactly
// on a large frame (over 128 bytes) is handed over itself (no copy) and
// replaced by a fresh buffer; so is a buffer that starts with a large frame
// followed by no more bytes than that frame's length, the bytes after the
// frame moving to the fresh buffer (fewer bytes moved than by copying the
// frame out). Other frames are copied into fresh packets of the
// smallest class that holds them (so a flood of tiny frames holds memory in
// proportion to what it carried, not 2048 bytes a frame). A sink may stop
// the cut after a frame: the frames not cut yet stay in the buffer, moved to
// its start, and the next cut (HoldsCompleteFrame) takes them first.
// Threads: the worker thread that took the receive completion (a connection
// never has two receives outstanding, so this never runs twice at once).
#include <cstdint>

#include "net/framing/SIoContext.h"

namespace zqm {

class SFrameSink {
public:
    virtual ~SFrameSink() = default;
    // Takes a delivered frame (reference count 0); false stops the cut.
    virtual bool OnFrame(SPacket* packet) = 0;
};

enum class CutResult {
    kReceiveNext,  // post the next receive with the context's descriptor
    kBadLength,    // a length below 2 or above 2048: close with reason 13
    kNoBuffer,     // no large packet could be taken: close with reason 2
};

CutResult CutReceived(SIoContext& context, std::uint32_t k, SFrameSink& sink);
// True when the bytes held already make a frame (or a bad length) to cut,
// left behind by a cut that a sink stopped.
bool HoldsCompleteFrame(const SIoContext& context);

// Cuts the complete frames at the start of n bytes that follow the
// context's stream with nothing held in its buffer (a socket's read-ahead
// bytes, cut where they lie): each is copied into a fresh packet of the
// smallest class that holds it, as the frames of a receive are. Stops at an
// incomplete frame or when the sink stops; *taken tells how many bytes the
// frames handed over used. The bytes after them are the stream's next.
CutResult CutInPlace(const char* data, std::uint32_t n, std::uint32_t* taken, SFrameSink& sink);
// How many bytes the context's next receive may take so that it ends on the
// frame its buffer has begun (the header's 2 bytes first, if not all held):
// then the buffer is empty again and the bytes after can be cut in place.
// 0 when nothing is held.
std::uint32_t BytesToFrameEnd(const SIoContext& context);

}  // namespace zqm
