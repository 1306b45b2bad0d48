#pragma once

// What the store fuzz targets share: an offscreen application for the boxes a failed save
// shows (its LLVMFuzzerInitialize lives in storefuzz.cpp), and whether a save failed.
namespace StoreFuzz
{

// A save that failed says so in a critical box; other boxes only inform. Reset it before
// each save.
extern bool saveFailed;

} // namespace StoreFuzz
