#pragma once

// Recorded sessions of common X clients (ferrow/priming/sessions.txt), compressed with zstd:
// records {u8 direction (0 client to server, 1 server to client, 2 a new session), u32 length
// little-endian, bytes}.
namespace PrimingSessions
{
extern const unsigned char kCompressed[];
extern const unsigned long kCompressedSize;
// The size of the records once decompressed.
extern const unsigned long kSize;
} // namespace PrimingSessions
