#pragma once

// Why a decoder stopped. Every failure of a received frame ends in one of these; the transport
// turns anything but None into a link error.
enum class DecodeStatus {
    None,
    PastEnd, // a read went beyond the frame
    BadIndex, // a cache index names no used entry
    BadLength, // a length beyond the protocol's limits or the frame
    Inflate, // zlib could not rebuild a payload
    Jpeg, // libjpeg could not rebuild an image, or its size is not the request's
    BadImageSlot, // an image cache slot that holds no image
    Malformed, // any other impossible value
};
