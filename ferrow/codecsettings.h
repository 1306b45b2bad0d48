#pragma once

#include "imagecodec.h"

#include <cstdint>

// What both ends of a link agree on for the life of a channel, and what the setup messages
// told them about the connection.
struct CodecSettings {
    int compressionLevel = 0;
    bool imageCacheEnabled = true;
    int peerLevel = 3;
    bool bigEndian = false;
    ImageSettings image;

    // The extended stream: wider counts, BIG-REQUESTS, Generic Events, generic coding of
    // malformed requests.
    bool extended() const { return peerLevel >= 3; }
    // The modelled link: fields through a range coder, bulk bytes through zstd.
    bool modelled() const { return peerLevel >= 4; }
};
